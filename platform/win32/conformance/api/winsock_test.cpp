// Windows Sockets 1.1 as the Remote RAS server and the settings program use it, on the loopback.
#include "api_test.h"

#include <cstring>

namespace {

// Fixture that starts Winsock 1.1 before each test and ends it afterwards; socket calls made
// outside that pair fail. boundUdp() gives the tests loopback sockets on free ports, so they need
// no fixed port and no network.
class ApiWinsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    }
    void TearDown() override { WSACleanup(); }

    static SOCKET boundUdp(sockaddr_in& at) {
        SOCKET s = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
        if (s == INVALID_SOCKET) return s;
        // Zeroing also leaves the port at 0, which asks the system to pick a free one. getsockname
        // below then overwrites the address with the real port, so the caller can send to it.
        std::memset(&at, 0, sizeof at);
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = inet_addr("127.0.0.1");
        if (bind(s, reinterpret_cast<sockaddr*>(&at), static_cast<int>(sizeof at)) != 0)
            return INVALID_SOCKET;
        int length = static_cast<int>(sizeof at);
        getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
        return s;
    }
};

TEST_F(ApiWinsock, AddressTextIsReadOrRefused) {
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7F000001));
    // The result is in network byte order, hence htonl on the expected number: 192, 168, 10 and 20
    // are C0, A8, 0A and 14 in hex.
    EXPECT_EQ(inet_addr("192.168.10.20"), htonl(0xC0A80A14));
    EXPECT_EQ(inet_addr("not an address"), static_cast<unsigned long>(INADDR_NONE));
    in_addr a{};
    a.s_addr = htonl(0x0A000001);
    EXPECT_STREQ(inet_ntoa(a), "10.0.0.1");
}

TEST_F(ApiWinsock, ADatagramComesBackWithItsSender) {
    sockaddr_in server{}, client{};
    // Each socket gets its own port, so the sender can be told from the receiver by port although
    // both share one address.
    SOCKET a = boundUdp(server), b = boundUdp(client);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    EXPECT_NE(server.sin_port, 0);
    ASSERT_EQ(sendto(b, "hello", 5, 0, reinterpret_cast<sockaddr*>(&server), static_cast<int>(sizeof server)),
              5);
    char buffer[16];
    sockaddr_in from{};
    int fromLength = static_cast<int>(sizeof from);
    // Blocks until the datagram arrives, which is why the send is asserted first. The length goes
    // in as the room for the sender's address and must be set beforehand.
    ASSERT_EQ(recvfrom(a, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // The sender's address is the one the client socket was bound to, so a server can answer
    // straight to it.
    EXPECT_EQ(from.sin_port, client.sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    closesocket(a);
    closesocket(b);
}

TEST_F(ApiWinsock, ADatagramLongerThanTheBufferIsCutAndSaysSo) {
    sockaddr_in server{}, client{};
    SOCKET a = boundUdp(server), b = boundUdp(client);
    ASSERT_NE(a, INVALID_SOCKET);
    ASSERT_NE(b, INVALID_SOCKET);
    ASSERT_EQ(
        sendto(b, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&server), static_cast<int>(sizeof server)),
        10);
    char buffer[4];
    // Ten bytes meet a buffer of four: the call fails, yet the buffer holds the first four,
    // "0123". A caller must check the error code to tell this from a failure that delivered
    // nothing.
    EXPECT_EQ(recvfrom(a, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    closesocket(a);
    closesocket(b);
}

TEST_F(ApiWinsock, ABusyPortAndAClosedSocketGiveTheirCodes) {
    sockaddr_in first{}, second{};
    SOCKET a = boundUdp(first);
    ASSERT_NE(a, INVALID_SOCKET);
    SOCKET b = static_cast<SOCKET>(socket(AF_INET, SOCK_DGRAM, 0));
    // Takes over the port the system chose for the first socket, which is still open, so the bind
    // below is sure to collide.
    second = first;
    EXPECT_EQ(bind(b, reinterpret_cast<sockaddr*>(&second), static_cast<int>(sizeof second)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    EXPECT_EQ(closesocket(b), 0);
    // The first close ended the socket, so its number no longer names one and the second close is
    // refused.
    EXPECT_EQ(closesocket(b), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(a);
}

TEST_F(ApiWinsock, TheLoopbackNameResolves) {
    hostent* h = gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    in_addr first{};
    // The list holds pointers to raw address bytes already in network order, so they are copied
    // into an in_addr and compared with inet_addr without conversion.
    std::memcpy(&first, h->h_addr_list[0], sizeof first);
    EXPECT_EQ(first.s_addr, inet_addr("127.0.0.1"));
}

} // namespace
