// The server on loopback: start, serve, write through the main window, restart and stop.
#include "ras_loopback.h"
#include "ras_station.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace ras_test;

namespace {

// The window procedure is a plain function without access to the fixture, so what it records and
// answers is kept in globals. SetUp clears the requests and the answer, so that one test's do not
// reach the next.
std::vector<std::pair<WPARAM, LPARAM>> g_requests;
LRESULT g_answer = 0;
DWORD g_requester = 0;
CRemoteRas* g_ras = nullptr;

// Plays the main window: it records each remote request and returns g_answer as the outcome. The
// requester is asked for here, while the request is being handled.
LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_REMOTE_REQUEST) {
        g_requests.emplace_back(w, l);
        if (g_ras) g_requester = g_ras->GetRequester();
        return g_answer;
    }
    return DefWindowProcA(h, msg, w, l);
}

class RemoteRasTest : public ::testing::Test, protected RasLoopback {
protected:
    void SetUp() override {
        Open("RemoteRasTestMain", MainProc);
        g_requests.clear();
        g_answer = 0;
        g_ras = &ras_;
        ASSERT_TRUE(station_.bound());
        SetSetting("NETRAS", NETRAS_FILTER, "0");
        ResetRemoteStatusImage(&image_);
    }
    void TearDown() override {
        Close();
        g_ras = nullptr;
    }
    int StartServer() { return RasLoopback::StartServer(image_); }

    platform::testing::TempMachine machine_;
    RemoteStatusImage image_;
    Station station_;
};

TEST_F(RemoteRasTest, ServesThePublishedImageWithErrorsMaskedByEnableBits) {
    image_.m_nValue[0] = 3300;
    image_.m_nState[0] = RAS_STATE_READ;
    // Error bits 12 and 1 are set but only bit 1 is enabled, so the ERR word reads 0x0002.
    image_.m_wErrBits = (1u << 12) | (1u << 1);
    image_.m_wEnaBits = 1u << 1;
    int port = StartServer();
    ASSERT_NE(port, 0);
    Bytes reply = station_.Ask(port, Datagram(Device(5, RAS_AREA_VLT, 1, 0, kWords, 1)));
    ASSERT_EQ(reply.size(), 32u + 21u);
    EXPECT_EQ(LE32(reply, 36), 0u);
    EXPECT_EQ(LE16(reply, 48), 3300u);
    reply = station_.Ask(port, Datagram(Device(5, RAS_AREA_ERR, 0, 0, kWords, 1)));
    EXPECT_EQ(LE16(reply, 48), 1u << 1);
    // The next pass's image is served from then on.
    image_.m_nValue[0] = 3200;
    // No setting changed, so the running server is kept and the old port stays valid.
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_KEEP);
    reply = station_.Ask(port, Datagram(Device(5, RAS_AREA_VLT, 1, 0, kWords, 1)));
    EXPECT_EQ(LE16(reply, 48), 3200u);
    // Discovery answers the configured interface.
    reply = station_.Ask(port, Datagram(Find()));
    ASSERT_EQ(reply.size(), 21u);
    EXPECT_EQ(reply[17], 127);
    EXPECT_EQ(reply[20], 1);
}

TEST_F(RemoteRasTest, OutputWritesGoToTheMainWindowOnItsThread) {
    int port = StartServer();
    Bytes reply = station_.Ask(port, Datagram(Device(6, RAS_AREA_DOUT, 0, 0, kWords, 1, {0x000A})));
    ASSERT_EQ(reply.size(), 48u);
    EXPECT_EQ(LE32(reply, 36), 0u);
    // Each output is a request of its own, with the status word number in WPARAM and the level in
    // LPARAM. They get through because Ask pumps this thread's messages while it waits for the
    // reply.
    std::vector<std::pair<WPARAM, LPARAM>> expected = {{15, 0}, {16, 1}, {17, 0}, {18, 1}};
    EXPECT_EQ(g_requests, expected);
    EXPECT_EQ(g_requester, inet_addr("127.0.0.1"));
    // The main window's answers: 3 is "not permitted", 1 "failed"; a power request keeps its value.
    g_answer = 3;
    reply = station_.Ask(port, Datagram(Device(6, RAS_AREA_RST, 0, 0, kWords, 1, {0x0102})));
    EXPECT_EQ(LE32(reply, 36), 9534u);
    EXPECT_EQ(g_requests.back(), (std::pair<WPARAM, LPARAM>{21, 0x0102}));
    g_answer = 1;
    reply = station_.Ask(port, Datagram(Device(6, RAS_AREA_ALM, 0, 0, kWords, 1, {5})));
    EXPECT_EQ(LE32(reply, 36), 9535u);
    // The alarm value 5 arrives as 1, whereas the power request above kept 0x0102.
    EXPECT_EQ(g_requests.back(), (std::pair<WPARAM, LPARAM>{19, 1}));
}

TEST_F(RemoteRasTest, ChangedSettingRestartsWithFreshSharedMemoryAndFilterDropsStrangers) {
    int port = StartServer();
    station_.Ask(port, Datagram(Device(6, RAS_AREA_LS, 3, 0, kWords, 1, {0x7777})));
    Bytes reply = station_.Ask(port, Datagram(Device(5, RAS_AREA_LS, 3, 0, kWords, 1)));
    EXPECT_EQ(LE16(reply, 48), 0x7777u);

    // A changed server address restarts the server even though the filter is off.
    SetSetting("NETRAS", NETRAS_SERVER2, "127.0.0.1");
    port = StartServer();
    reply = station_.Ask(port, Datagram(Device(5, RAS_AREA_LS, 3, 0, kWords, 1)));
    EXPECT_EQ(LE16(reply, 48), 0u) << "the shared memory starts at zero with every server";

    SetSetting("NETRAS", NETRAS_FILTER, "1");
    SetSetting("NETRAS", NETRAS_SERVER2, "127.0.0.2");
    port = StartServer();
    // Silence is the expected result, so the wait is cut to 200 ms. Discovery is filtered like any
    // other request.
    EXPECT_TRUE(station_.Ask(port, Datagram(Find()), 200).empty());
    SetSetting("NETRAS", NETRAS_SERVER1, "127.0.0.1");
    // One matching server is enough: the second still names another address.
    port = StartServer();
    EXPECT_FALSE(station_.Ask(port, Datagram(Find())).empty());
}

TEST_F(RemoteRasTest, StopWhileTheServerWaitsForTheMainWindowDoesNotDeadlock) {
    int port = StartServer();
    station_.Send(port, Datagram(Device(6, RAS_AREA_DOUT, 0, 0, kWords, 1, {0x000F})));
    Sleep(50); // the server is now waiting for this thread, which does not pump
    SetSetting("NETRAS", NETRAS_FLAG, "0");
    // The stop runs on the thread that owns the window the server is waiting for, so it has to let
    // that request through while waiting for the server to end.
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_KEEP);
    EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_NONE);
    // The request in flight was answered during the stop; the outputs after it were not sent.
    EXPECT_LE(g_requests.size(), 1u);
}

TEST_F(RemoteRasTest, PortInUseEndsTheServerAndTheNextPassesReplaceIt) {
    SOCKET taken = static_cast<SOCKET>(::socket(AF_INET, SOCK_DGRAM, 0));
    SOCKADDR_IN a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(taken, reinterpret_cast<SOCKADDR*>(&a), sizeof a), 0);
    int len = sizeof a;
    getsockname(taken, reinterpret_cast<SOCKADDR*>(&a), &len);
    // The server listens on the setting plus 1, so a taken port 50001 would be stored as 50000.
    SetSetting("NETRAS", NETRAS_PORT, std::to_string(ntohs(a.sin_port) - 1).c_str());
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_CLOSE);
    // The bind fails after the step has already returned RAS_NOTICE_CLOSE, so the failure shows
    // only in the state.
    for (int i = 0; i < 1000 && ras_.GetServerState() == RAS_SERVER_RUNNING; ++i) Sleep(2);
    EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_NO_SOCKET);
    // This step only clears away the ended server; the one after it starts a new one, by which
    // time the port must be free.
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_KEEP);
    EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_NONE);
    closesocket(taken);
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_CLOSE);
    for (int i = 0; i < 1000 && ras_.GetServerPort() == 0; ++i) Sleep(2);
    EXPECT_EQ(ras_.GetServerPort(), ntohs(a.sin_port));
}

// Unlike a port in use, this failure is known within the step itself: it asks for the notice and
// leaves no server behind.
TEST_F(RemoteRasTest, AnInterfaceThatIsNotLocalFailsTheStart) {
    SetSetting("NETRAS", NETRAS_INTERFACE, "192.0.2.254");
    EXPECT_EQ(ras_.RemoteRasStep(&image_), RAS_NOTICE_SHOW);
    EXPECT_EQ(ras_.GetServerState(), RAS_SERVER_NONE);
}

} // namespace
