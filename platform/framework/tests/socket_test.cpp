// The blocking datagram socket: served on loopback, cancelled by a WM_QUIT in its thread's queue.
#include "framework/framework.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>

namespace {

// Answers datagrams on a loopback port from a thread of its own until a WM_QUIT in that thread's
// queue cancels the blocking receive. A test creates the thread, waits for the bound future and
// only then reads ok, address and port. Fields the receive loop writes, such as received and
// error, are read after Join(). Two further tests count how often the waiting thread wakes and try
// to bind a port that is taken.
class Server : public CWinThread {
public:
    BOOL InitInstance() override {
#ifndef _WIN32
        tid = static_cast<int>(::gettid());
#endif
        ok = socket.Create(0, 2, 63, "127.0.0.1") && socket.GetSockName(address, port);
        // Fulfilled on failure too, before the early return; otherwise a test would wait forever
        // on a thread that could not bind.
        bound.set_value();
        if (!ok) return FALSE;
        char buf[16];
        CString from;
        UINT fromPort = 0;
        for (;;) {
            int n = socket.ReceiveFrom(buf, sizeof buf, from, fromPort);
            if (n < 0) {
                error = CSocket::GetLastError();
                if (error != 10040) break; // a datagram longer than the buffer is skipped
                ++tooLong;
                continue;
            }
            received = std::string(buf, static_cast<size_t>(n));
            senderAddress = from.str();
            socket.SendTo("ack", 3, fromPort, from);
        }
        socket.Close();
        return FALSE;
    }
    CSocket socket;
    bool ok = false;
    CString address;
    UINT port = 0;
    std::promise<void> bound;
    std::string received, senderAddress;
    int error = 0;
    int tooLong = 0;
    int tid = 0;
};

// Voluntary context switches of one thread of this process: each is a wake-up after a wait.
long VoluntarySwitches(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    // The match must begin at position 0, which keeps the nonvoluntary line out. The label is 24
    // characters long, and stol skips the blank space after it. A file that cannot be read gives
    // -1, which the caller's check for at least 0 catches.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

TEST(SocketTest, ReceivesOnLoopbackAndAQuitMessageCancelsTheWait) {
    platform::testing::TempMachine machine;
    Server server;
    // The thread object lives on the test's stack, so it must not delete itself when the thread
    // ends.
    server.m_bAutoDelete = FALSE;
    auto bound = server.bound.get_future();
    ASSERT_TRUE(server.CreateThread());
    bound.wait();
    ASSERT_TRUE(server.ok);
    EXPECT_EQ(server.address, "127.0.0.1");

    CSocket client;
    ASSERT_TRUE(client.Create(0, 2, 63, "127.0.0.1"));
    // 100 bytes do not fit the server's 16-byte buffer, so this datagram only raises tooLong to 1;
    // the "hello" after it shows that the loop goes on.
    std::string big(100, 'x');
    EXPECT_EQ(client.SendTo(big.data(), static_cast<int>(big.size()), server.port, "127.0.0.1"), 100);
    EXPECT_EQ(client.SendTo("hello", 5, server.port, "127.0.0.1"), 5);
    char reply[8] = {};
    CString from;
    UINT fromPort = 0;
    EXPECT_EQ(client.ReceiveFrom(reply, sizeof reply, from, fromPort), 3);
    EXPECT_STREQ(reply, "ack");
    EXPECT_EQ(fromPort, server.port);

    EXPECT_TRUE(server.PostThreadMessage(WM_QUIT, 0, 0));
    EXPECT_TRUE(server.Join(10000));
    EXPECT_EQ(server.received, "hello");
    EXPECT_EQ(server.senderAddress, "127.0.0.1");
    EXPECT_EQ(server.tooLong, 1);
    EXPECT_EQ(server.error, 10004); // WSAEINTR: the blocking call was cancelled
}

TEST(SocketTest, AWaitingCallSleepsUntilADatagramOrAMessageComes) {
#ifdef _WIN32
    GTEST_SKIP() << "counts a thread's wake-ups in /proc";
#endif
    platform::testing::TempMachine machine;
    Server server;
    server.m_bAutoDelete = FALSE;
    auto bound = server.bound.get_future();
    ASSERT_TRUE(server.CreateThread());
    bound.wait();
    ASSERT_TRUE(server.ok);
    Sleep(50); // into its wait
    long before = VoluntarySwitches(server.tid);
    Sleep(500);
    long after = VoluntarySwitches(server.tid);
    ASSERT_GE(before, 0);
    // Looking at the queue every 20 ms would be 25 wake-ups.
    EXPECT_LE(after - before, 2);
    // A message that is not WM_QUIT wakes it, and the wait goes on.
    EXPECT_TRUE(server.PostThreadMessage(WM_USER, 0, 0));
    // Join() giving up after 100 ms shows that the thread is still waiting and did not leave its
    // loop.
    EXPECT_FALSE(server.Join(100));
    EXPECT_TRUE(server.PostThreadMessage(WM_QUIT, 0, 0));
    EXPECT_TRUE(server.Join(10000));
    EXPECT_EQ(server.error, 10004);
}

TEST(SocketTest, BindingAPortInUseFailsWithAddressInUse) {
    platform::testing::TempMachine machine;
    CSocket a, b;
    ASSERT_TRUE(a.Create(0, 2, 63, "127.0.0.1"));
    CString address;
    UINT port = 0;
    ASSERT_TRUE(a.GetSockName(address, port));
    // Asks for the very port the system gave to the first socket, which is still open; the failed
    // call leaves no socket handle behind.
    EXPECT_FALSE(b.Create(port, 2, 63, "127.0.0.1"));
    EXPECT_EQ(CSocket::GetLastError(), 10048);
    EXPECT_EQ(b.m_hSocket, -1);
    EXPECT_FALSE(b.Bind(1, "not an address"));
}

} // namespace
