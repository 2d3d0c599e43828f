// rasclient, the program, against the monitor's Remote RAS server on loopback.
#include "protocol.h"
#include "ras_loopback.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using ras_test::Outcome;

// Runs the rasclient program as a child process against a CRemoteRas server living in this
// process, and checks its exit codes and printed text. SetUp writes the server's settings, creates
// the main window and starts the server; Client then runs one command line while the test thread
// pumps window messages. MainProc records the requests that reach the window in g_requests, which
// SetUp empties for each fixture test. The last test calls the protocol functions directly and
// needs no server.
std::vector<std::pair<WPARAM, LPARAM>> g_requests;

LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_REMOTE_REQUEST) {
        g_requests.emplace_back(w, l);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

class RasClientTest : public ::testing::Test, protected ras_test::RasLoopback {
protected:
    void SetUp() override {
        Open("RasClientTestMain", MainProc);
        g_requests.clear();
        RemoteStatusImage image;
        ResetRemoteStatusImage(&image);
        image.m_nValue[7] = 2900;
        image.m_nState[7] = RAS_STATE_READ;
        ASSERT_NE(StartServer(image), 0);
    }
    void TearDown() override { Close(); }

    platform::testing::TempMachine machine_;
};

TEST_F(RasClientTest, DiscoversReadsAndWrites) {
    Outcome r = Client("discover --timeout 300");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "127.0.0.1 serves on 127.0.0.1\n");
    EXPECT_NE(r.out.find("1 server answered on 127.0.0.1:"), std::string::npos) << r.out;

    r = Client("read FAN 0 --count 3");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "FAN 0     CPU Fan              2900 rpm\nFAN 1     Power Fan            not monitored\n"
                     "result 9511 (word or bit number out of range), 2 done\n");
    r = Client("read FAN 0 --count 2 --raw");
    EXPECT_EQ(r.out, "FAN 0: 0x0B54 (2900)\nFAN 1: 0xFFFF (65535)\nresult 0 (done), 2 done\n");
    r = Client("--json read FAN 0");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(nlohmann::json::parse(r.out)["values"][0]["value"], 2900) << r.out;

    r = Client("write ls 5 0x1234 7");
    EXPECT_EQ(r.code, 0) << r.out;
    r = Client("read LS 5 --dwords --count 1"); // the count is in the unit asked for
    EXPECT_EQ(r.out, "LS 5: 0x00071234 (463412)\nresult 0 (done), 2 done\n");
    r = Client("read LS 5 --bits --bit 2 --count 3");
    EXPECT_EQ(r.out, "LS 5.2: 1\nLS 5.3: 0\nLS 5.4: 1\nresult 0 (done), 3 done\n");

    r = Client("write DOUT 0 --bits --bit 1 1");
    EXPECT_EQ(r.code, 0) << r.out;
    r = Client("power reboot --force");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<std::pair<WPARAM, LPARAM>> expected = {{16, 1}, {21, 0x0102}};
    EXPECT_EQ(g_requests, expected);
}

TEST_F(RasClientTest, NoAnswerAndBadArguments) {
    Outcome r = Client("--host 127.0.0.1 --timeout 100 read VLT 9 --port 1", false);
    EXPECT_EQ(r.code, 1) << r.out;
    r = Client("--host 127.0.0.1 --timeout 100 discover --port 1", false);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("nothing answered on 127.0.0.1:1 within 100 ms"), std::string::npos) << r.out;
    r = Client("read NOPE 0");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.out.find("unknown area NOPE"), std::string::npos) << r.out;
}

TEST(RasClientProtocol, RepliesThatDoNotMatchTheRequestAreRefused) {
    rasclient::DeviceRequest r;
    EXPECT_FALSE(rasclient::parseDeviceReply(r, {0x62, 0, 0, 0, 0, 0, 0, 1, 7}));
    EXPECT_FALSE(rasclient::parseFindReply({0x62, 0, 0, 0}));
    // A well-framed read reply of three words, to a request of two words and of three.
    rasclient::Bytes three(48 + 6, 0);
    three[0] = 0x62;
    three[7] = static_cast<std::uint8_t>(three.size() - 8);
    three[8] = 7;
    three[32] = static_cast<std::uint8_t>(three.size() - 32);
    three[46] = 3;
    three[48] = 0x34;
    three[49] = 0x12;
    r.count = 2;
    EXPECT_FALSE(rasclient::parseDeviceReply(r, three)) << "more done than asked";
    r.count = 3;
    auto parsed = rasclient::parseDeviceReply(r, three);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values, (std::vector<std::uint32_t>{0x1234, 0, 0}));
    EXPECT_EQ(rasclient::powerCode(3, false), 3);
    EXPECT_EQ(rasclient::areaCode("0x6a"), 0x6A);
    EXPECT_EQ(rasclient::areaCode("errm"), 0x6C);
    EXPECT_FALSE(rasclient::areaCode("300"));
}

} // namespace
