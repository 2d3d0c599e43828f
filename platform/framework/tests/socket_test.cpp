// The blocking datagram socket: receiving, and a wait that a WM_QUIT in the thread's queue cancels.
#include "framework/framework.h"
#include "framework/socket.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

class QuitAwareSocket : public CSocket {
protected:
    BOOL OnMessagePending() override {
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
            CancelBlockingCall();
            return TRUE;
        }
        return CSocket::OnMessagePending();
    }
};

// Receives datagrams until a receive fails; keeps the last text and the failing code.
class Receiver : public CWinThread {
public:
    BOOL InitInstance() override {
        QuitAwareSocket s;
        if (!s.Socket(SOCK_DGRAM, FD_ALL_EVENTS, 0, AF_INET) || !s.Bind(0, "127.0.0.1")) return FALSE;
        SOCKADDR_IN a{};
        int len = sizeof a;
        s.GetSockName(reinterpret_cast<SOCKADDR*>(&a), &len);
        port = ntohs(a.sin_port);
        for (;;) {
            char buf[64] = {};
            SOCKADDR_IN from{};
            int fromLen = sizeof from;
            int n = s.ReceiveFrom(buf, sizeof buf - 1, reinterpret_cast<SOCKADDR*>(&from), &fromLen);
            if (n == SOCKET_ERROR) {
                error = CAsyncSocket::GetLastError();
                break;
            }
            ++received;
        }
        return FALSE;
    }
    std::atomic<int> port{0};
    std::atomic<int> received{0};
    std::atomic<int> error{0};
};

struct SocketTest : ::testing::Test {
    SocketTest() { WSAStartup(MAKEWORD(1, 1), &data); }
    ~SocketTest() override { WSACleanup(); }
    platform::testing::TempMachine machine;
    WSADATA data;
};

TEST_F(SocketTest, QuitInTheQueueCancelsTheBlockingReceiveWithInterrupted) {
    Receiver r;
    r.m_bAutoDelete = FALSE;
    ASSERT_TRUE(r.CreateThread());
    for (int i = 0; i < 500 && r.port == 0; ++i) ::Sleep(2);
    ASSERT_NE(r.port.load(), 0);

    CAsyncSocket client;
    ASSERT_TRUE(client.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, "127.0.0.1"));
    SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(r.port.load()));
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    EXPECT_EQ(client.SendTo("ping", 4, reinterpret_cast<SOCKADDR*>(&to), sizeof to), 4);
    for (int i = 0; i < 500 && r.received == 0; ++i) ::Sleep(2);
    EXPECT_EQ(r.received.load(), 1);

    EXPECT_TRUE(r.PostThreadMessage(WM_QUIT, 0, 0));
    ASSERT_TRUE(r.Join(5000));
    EXPECT_EQ(r.error.load(), WSAEINTR);
}

TEST_F(SocketTest, CreateOnATakenPortFailsAndLeavesNoSocket) {
    CAsyncSocket a, b;
    ASSERT_TRUE(a.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, "127.0.0.1"));
    SOCKADDR_IN addr{};
    int len = sizeof addr;
    ASSERT_TRUE(a.GetSockName(reinterpret_cast<SOCKADDR*>(&addr), &len));
    EXPECT_FALSE(b.Create(ntohs(addr.sin_port), SOCK_DGRAM, FD_ALL_EVENTS, "127.0.0.1"));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEADDRINUSE);
    EXPECT_EQ(b.m_hSocket, INVALID_SOCKET);
    EXPECT_FALSE(b.Create(0, SOCK_DGRAM, FD_ALL_EVENTS, "no.such.address"));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEINVAL);
}

} // namespace
