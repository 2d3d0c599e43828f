// End to end on loopback: the rasclient program asks the Remote RAS server, which hands the write
// to a main window whose handler is the remote request handler, as the monitor's is.
#include "ras_loopback.h"
#include "ras_station.h"
#include "remote_request_machine.h"

#include "platform/security.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

using namespace request_test;
using ras_test::Outcome;

namespace {

// Runs the whole remote write path: rasclient's datagram reaches the server, the server sends a
// window message, and MainProc passes it to the request handler, whose result comes back as the
// client's exit code and printed text. The window belongs to the test thread, so that thread pumps
// messages while a client or a flood runs on a second one. MainProc finds its objects through the
// global g_main, which SetUp fills before the server starts and TearDown clears after it has
// stopped. The last test leaves out the pumping to catch a request in flight.
struct MainWindow {
    int calls = 0;
    CRemoteRequest* request = nullptr;
    CQMX_Ioctl* io = nullptr;
    CRemoteRas* ras = nullptr;
};
MainWindow g_main;

// What CMonitorDlg's handler of WM_REMOTE_REQUEST does: one call.
LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_REMOTE_REQUEST) {
        ++g_main.calls;
        // The requester is read from the server while its request is being handled, and the return
        // value goes back to the server as the answer to its message.
        return g_main.request->OnRemoteRequest(w, l, g_main.io, g_main.ras->GetRequester());
    }
    return DefWindowProcA(h, msg, w, l);
}

class RequestEndToEnd : public ::testing::Test, public RequestMachine, protected ras_test::RasLoopback {
protected:
    void SetUp() override {
        Open("RequestEndToEndMain", MainProc);
        g_main = {0, &request_, &io_, &ras_};
        RemoteStatusImage image;
        ResetRemoteStatusImage(&image);
        ASSERT_NE(StartServer(image), 0);
    }
    void TearDown() override {
        Close();
        g_main = {};
    }
    std::vector<std::vector<BYTE>> OutputRequests() const {
        std::vector<std::vector<BYTE>> out;
        for (const auto& c : device_.calls())
            if (c.code == kSetDOut) out.push_back(c.request);
        return out;
    }
};

TEST_F(RequestEndToEnd, OutputWritesSwitchTheOutputsOrReportWhyNot) {
    // Bit n of the word is output n + 1, so bit 1 with value 1 reaches the driver as {2, 1}.
    Outcome r = Client("write DOUT 0 --bits --bit 1 1");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(OutputRequests(), (std::vector<std::vector<BYTE>>{{2, 1}}));
    device_.clear();
    // 0x000A is binary 1010: a whole-word write sets the four outputs from the lowest bit up,
    // giving 0, 1, 0, 1.
    r = Client("write DOUT 0 0x000A");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(OutputRequests(), (std::vector<std::vector<BYTE>>{{1, 0}, {2, 1}, {3, 0}, {4, 1}}));

    // The client exits with 1 and prints the server's result: 9535 for a request that failed, 9534
    // further down for one that is switched off.
    r = Client("write ALM 0 1");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("result 9535"), std::string::npos) << r.out;

    SetSetting("NETRAS", NETRAS_DOUT, "0");
    r = Client("write DOUT 0 --bits 1");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("result 9534"), std::string::npos) << r.out;

    SetSetting("NETRAS", NETRAS_DOUT, "1");
    device_.clear();
    device_.setDefault(kSetDOut, {ERROR_GEN_FAILURE, {}});
    r = Client("write DOUT 0 --bits 1");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("result 9535"), std::string::npos) << r.out;
}

TEST_F(RequestEndToEnd, PowerRequestIsLoggedAndCarriedOut) {
    Outcome r = Client("power reboot --force");
    EXPECT_EQ(r.code, 0) << r.out;
    auto records = platform::powerRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flags, EWX_REBOOT | EWX_FORCE);
    std::string log = ReadLog();
    EXPECT_TRUE(log.ends_with("  from:127.0.0.1  request:FORCE REBOOT\r\n")) << log;

    SetSetting("NETRAS", NETRAS_RESET, "0");
    r = Client("power shutdown");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("result 9534"), std::string::npos) << r.out;
    EXPECT_EQ(ReadLog(), log);
    EXPECT_EQ(platform::powerRecords().size(), 1u);
}

TEST_F(RequestEndToEnd, AFloodOfPowerRequestsIsAnsweredBusyAndSaidOnce) {
    SetSetting("NETRAS", NETRAS_POWER_INTERVAL, "10");
    constexpr int kFlood = 40;
    testing::internal::CaptureStderr();
    auto flood = std::async(std::launch::async, [this] {
        ras_test::Station station;
        std::vector<DWORD> results;
        for (int i = 0; i < kFlood && station.bound(); ++i) {
            // 0x0102 asks for a forced reboot: action 2 in the low byte, 1 for force in the high
            // byte.
            auto reply = station.Ask(port_, ras_test::Datagram(ras_test::Device(6, RAS_AREA_RST, 0, 0, ras_test::kWords, 1, {0x0102})));
            // The result is the little-endian 32-bit value at bytes 36 to 39; a shorter reply is
            // stored as a value that matches neither 0 nor 9535.
            results.push_back(reply.size() >= 40 ? ras_test::LE32(reply, 36) : 0xFFFFFFFFu);
        }
        return results;
    });
    for (int i = 0; i < 3000 && flood.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready; ++i) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    std::vector<DWORD> results = flood.get();
    std::string said = testing::internal::GetCapturedStderr();
    // Guards results[0] and begin() + 1 below: a station that could not bind leaves the list
    // empty.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kFlood));
    EXPECT_EQ(results[0], 0u);
    // The first request uses the station's turn; the other 39 fall inside the ten seconds and are
    // refused as busy, which arrives as 9535 just like a failure.
    EXPECT_EQ(std::count(results.begin() + 1, results.end(), 9535u), kFlood - 1);
    EXPECT_EQ(platform::powerRecords().size(), 1u);
    std::string log = ReadLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    std::string line = "power requests from 127.0.0.1 refused: at most one in 10 s\n";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once for the whole flood";
}

// Forged senders: every request of the flood comes from an address of its own, so only the
// limit for all stations together holds it. The settings are the defaults.
TEST_F(RequestEndToEnd, PowerRequestsFromManySendersAreLimitedTogether) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\NETRAS", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    for (const char* name : {"PowerInterval", "PowerLimit"})
        EXPECT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
    RegCloseKey(key);
    constexpr int kSenders = 300, kWave = 30;
    testing::internal::CaptureStderr();
    auto flood = std::async(std::launch::async, [this] {
        std::vector<DWORD> results;
        auto started = std::chrono::steady_clock::now();
        // In waves, so that the server's receive buffer holds every request of a wave.
        for (int first = 0; first < kSenders; first += kWave) {
            std::vector<std::unique_ptr<ras_test::Station>> wave;
            for (int i = first; i < first + kWave; ++i) {
                std::string address = "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
                wave.push_back(std::make_unique<ras_test::Station>(address.c_str()));
                if (!wave.back()->bound()) return results;
                wave.back()->Send(port_, ras_test::Datagram(ras_test::Device(6, RAS_AREA_RST, 0, 0,
                                                                             ras_test::kWords, 1, {0x0102})));
            }
            for (auto& station : wave) {
                auto reply = station->Receive(5000);
                results.push_back(reply.size() >= 40 ? ras_test::LE32(reply, 36) : 0xFFFFFFFFu);
            }
        }
        results.push_back(static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count()));
        return results;
    });
    for (int i = 0; i < 60000 && flood.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++i) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        Sleep(1);
    }
    std::vector<DWORD> results = flood.get();
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kSenders) + 1) << "every sender bound and answered";
    DWORD ms = results.back();
    results.pop_back();
    long done = std::count(results.begin(), results.end(), 0u);
    EXPECT_LE(done, 10);
    EXPECT_EQ(done, NETRAS_POWER_LIMIT_DEFAULT) << "in " << ms << " ms";
    EXPECT_EQ(std::count(results.begin(), results.end(), 9535u), kSenders - done)
        << "the rest refused, none lost";
    EXPECT_EQ(platform::powerRecords().size(), static_cast<std::size_t>(done));
    std::string log = ReadLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), done) << "refused requests are not logged";
    std::string line = "power requests refused: at most " + std::to_string(NETRAS_POWER_LIMIT_DEFAULT) +
                       " in 60 s from all stations\n";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once for the whole flood";
}

TEST_F(RequestEndToEnd, APowerRequestInFlightWhenTheServerStopsIsNotCarriedOut) {
    ras_test::Station station;
    ASSERT_TRUE(station.bound());
    // Sent without waiting for a reply, because the server cannot answer until this thread handles
    // its message.
    station.Send(port_, ras_test::Datagram(ras_test::Device(6, RAS_AREA_RST, 0, 0, ras_test::kWords, 1, {0x0102})));
    Sleep(300); // the server now waits for this thread, which does not pump
    SetSetting("NETRAS", NETRAS_FLAG, "0");
    RemoteStatusImage image;
    ResetRemoteStatusImage(&image);
    EXPECT_EQ(ras_.RemoteRasStep(&image), RAS_NOTICE_KEEP);
    EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_NONE);
    // The stop answered the request (on this platform the wait serves messages sent to the
    // thread); the handler refused it.
    EXPECT_LE(g_main.calls, 1);
    EXPECT_TRUE(platform::powerRecords().empty());
    EXPECT_FALSE(std::filesystem::exists(log_));
}

} // namespace
