/*
 * Drives the socket layer through real loopback traffic and through machine settings written for
 * each case. The fixture's tests run between one WSAStartup and its WSACleanup, and take their
 * sockets from a helper that binds to a free port and reports the address, so one socket can serve
 * as the target of another. The own-name tests need no startup: they set net.addresses and compare
 * the list that gethostbyname returns. An error code is read straight after the failing call,
 * because a later call can replace it.
 */
#include <windows.h>

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    }
    void TearDown() override { WSACleanup(); }

    // A datagram socket bound to 127.0.0.1 on a free port; its address in `addr`.
    SOCKET boundSocket(SOCKADDR_IN* addr) {
        SOCKET s = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning SOCKET cannot do.
        EXPECT_NE(s, INVALID_SOCKET);
        // The zeroed sin_port asks the system to choose a free port; getsockname below then writes
        // the chosen one into the same structure.
        SOCKADDR_IN a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        EXPECT_EQ(bind(s, reinterpret_cast<SOCKADDR*>(&a), sizeof a), 0);
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<SOCKADDR*>(&a), &len), 0);
        *addr = a;
        return s;
    }

    // Built before SetUp and destroyed after TearDown, so the machine outlives the cleanup call.
    platform::testing::TempMachine machine_;
};

TEST(WinsockStartup, VersionsAndCleanup) {
    platform::testing::TempMachine machine;
    WSADATA data;
    // A refused request leaves the startup count alone, so only the next call has to be matched by
    // a cleanup.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSACleanup(), 0);
    // The count is back at zero here. It is shared by the whole process, so this holds only while
    // other tests balance their own startups.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // WSAEINTR has an errno and is stored there, while WSANOTINITIALISED above has none and is
    // kept beside it; both ways must read back unchanged.
    WSASetLastError(WSAEINTR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
    WSASetLastError(0);
    EXPECT_EQ(WSAGetLastError(), 0);
}

TEST_F(WinsockTest, DatagramRoundTripOnLoopbackNamesTheSender) {
    SOCKADDR_IN a, b;
    SOCKET sa = boundSocket(&a), sb = boundSocket(&b);
    ASSERT_NE(a.sin_port, 0);
    EXPECT_EQ(sendto(sa, "hello", 5, 0, reinterpret_cast<SOCKADDR*>(&b), sizeof b), 5);
    // Asserted, since the blocking recvfrom below would hang the test if nothing had arrived
    // within two seconds.
    ASSERT_EQ(platform::winsock::waitReadable(sb, 2000), 1);
    // Zeroed because the five bytes arrive without a terminator and are then compared as a C
    // string.
    char buf[16] = {};
    SOCKADDR_IN from{};
    int fromLen = sizeof from;
    EXPECT_EQ(recvfrom(sb, buf, sizeof buf, 0, reinterpret_cast<SOCKADDR*>(&from), &fromLen), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(fromLen, 16);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_port, a.sin_port);
    EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
    // The one datagram has been consumed, so a wait of zero milliseconds reports nothing at once.
    EXPECT_EQ(platform::winsock::waitReadable(sb, 0), 0);
    closesocket(sa);
    closesocket(sb);
}

TEST_F(WinsockTest, ErrorsCarryTheWinsockCodes) {
    SOCKADDR_IN a, b;
    SOCKET sa = boundSocket(&a), sb = boundSocket(&b);
    // A datagram longer than the buffer: its beginning and WSAEMSGSIZE.
    sendto(sa, "0123456789", 10, 0, reinterpret_cast<SOCKADDR*>(&b), sizeof b);
    ASSERT_EQ(platform::winsock::waitReadable(sb, 2000), 1);
    char buf[4];
    EXPECT_EQ(recvfrom(sb, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(buf, "0123", 4), 0);
    // The port is taken.
    SOCKET sc = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
    EXPECT_EQ(bind(sc, reinterpret_cast<SOCKADDR*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    // Too short an address.
    EXPECT_EQ(bind(sc, reinterpret_cast<SOCKADDR*>(&a), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Closed handles and handles that never were.
    EXPECT_EQ(closesocket(sc), 0);
    EXPECT_EQ(closesocket(sc), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // 12345 fits a descriptor but is not open; the system's EBADF must read as WSAENOTSOCK too.
    EXPECT_EQ(sendto(SOCKET{12345}, "x", 1, 0, reinterpret_cast<SOCKADDR*>(&b), sizeof b), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(static_cast<SOCKET>(socket(AF_INET, 77, 0)), INVALID_SOCKET);
    closesocket(sa);
    closesocket(sb);
}

TEST_F(WinsockTest, NonBlockingReceiveWouldBlock) {
    SOCKADDR_IN a;
    SOCKET s = boundSocket(&a);
    ULONG on = 1; // the platform's u_long: 32 bits
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    char buf[4];
    EXPECT_EQ(recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(s);
}

TEST_F(WinsockTest, AddressConversions) {
    struct Case {
        const char* text;
        unsigned long value; // network order read as bytes a.b.c.d
    };
    const Case cases[] = {{"192.168.0.10", 0x0A00A8C0u}, {"0.0.0.0", 0u}, {"255.255.255.255", 0xFFFFFFFFu},
                          {"127.0.0.1", 0x0100007Fu},    {"10.1", 0x0100000Au}};
    for (const auto& c : cases) EXPECT_EQ(inet_addr(c.text), c.value) << c.text;
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
    EXPECT_EQ(inet_addr(""), INADDR_NONE);
    EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
    EXPECT_EQ(ntohs(htons(5001)), 5001);
    EXPECT_EQ(htons(0x1388), 0x8813);
    IN_ADDR in;
    in.s_addr = inet_addr("10.20.30.40");
    EXPECT_STREQ(inet_ntoa(in), "10.20.30.40");
}

// A null entry yields an empty list, so a failed lookup shows up as a plain mismatch. Each text is
// copied into a string before the next inet_ntoa call can overwrite its buffer.
std::vector<std::string> addressTexts(const HOSTENT* h) {
    std::vector<std::string> out;
    for (int i = 0; h && h->h_addr_list[i]; ++i) {
        IN_ADDR a;
        std::memcpy(&a, h->h_addr_list[i], 4);
        out.push_back(inet_ntoa(a));
    }
    return out;
}

// The own name answers as the platform's resolver does while a card is up: the cards only, the
// loopback only when there is nothing else.
TEST(WinsockOwnName, GivesTheCardsAndTheLoopbackOnlyWithoutOne) {
    struct Case {
        const char* interfaces;
        std::vector<std::string> expected;
    } cases[] = {
        {"127.0.0.1", {"127.0.0.1"}},
        {"", {"127.0.0.1"}},
        {"127.0.0.1, 192.0.2.7", {"192.0.2.7"}},
        {"10.0.0.5,127.0.0.1 , 192.168.1.10, 10.0.0.5", {"10.0.0.5", "192.168.1.10"}},
        {"127.0.1.1, 172.16.0.1", {"172.16.0.1"}},
    };
    for (const Case& c : cases) {
        platform::testing::TempMachine machine(platform::MachineSettings::defaultText() +
                                               "net.addresses = " + c.interfaces + "\n");
        char name[256];
        ASSERT_EQ(gethostname(name, sizeof name), 0);
        EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
        HOSTENT* h = gethostbyname(name);
        ASSERT_NE(h, nullptr) << c.interfaces;
        EXPECT_EQ(h->h_addrtype, AF_INET);
        EXPECT_EQ(h->h_length, 4);
        // h points into a record that the next lookup on this thread reuses, so it is read out
        // before the calls below.
        EXPECT_EQ(addressTexts(h), c.expected) << c.interfaces;
        // No name, as in Winsock, is this computer too.
        EXPECT_EQ(addressTexts(gethostbyname(nullptr)), c.expected) << c.interfaces;
        EXPECT_EQ(addressTexts(gethostbyname("")), c.expected) << c.interfaces;
    }
}

TEST(WinsockOwnName, TheHostsOwnCardsStandWithoutTheLoopback) {
    platform::testing::TempMachine machine(platform::MachineSettings::defaultText()); // no net.addresses line
    machine.writeSettings("os.platform = 2\nui.backend = headless\n");
    std::vector<std::string> own = addressTexts(gethostbyname(nullptr));
    ASSERT_FALSE(own.empty());
    // The loopback alone is the fallback answer for a host without other addresses, which leaves
    // nothing to check.
    if (own.size() == 1 && own[0] == "127.0.0.1") GTEST_SKIP() << "this host has no network card up";
    for (const std::string& a : own) EXPECT_FALSE(a.starts_with("127.")) << a;
}

TEST(WinsockOwnName, AMalformedAddressListIsAMachineError) {
    platform::testing::TempMachine machine;
    machine.writeSettings("net.addresses = 127.0.0.1, card0\n");
    // Asks for the settings directly, because gethostbyname catches this exception and only
    // reports it.
    EXPECT_THROW(platform::machineSettings(), platform::MachineError);
}

TEST_F(WinsockTest, OtherNamesAndLiteralsResolve) {
    HOSTENT* lit = gethostbyname("192.168.3.4");
    ASSERT_NE(lit, nullptr);
    // A dotted address is converted in place, without asking the resolver.
    EXPECT_EQ(addressTexts(lit), std::vector<std::string>{"192.168.3.4"});
    EXPECT_NE(gethostbyname("localhost"), nullptr);
}

} // namespace
