// `hwsim serve --tcp`: the devices on a loopback TCP port, for Windows programs under Wine, served
// to this user's processes only.
#include "board_fixture.h"
#include "hwsim.h"
#include "server.h"

#include "platform/frame.h"
#include "platform/machine.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace hwsim::testing {
using namespace board::testing;
namespace {

// The answer to an Open of "Hwsentry" over loopback TCP: its error, or -1 when the connection is
// closed without one.
long openOverTcp(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    long result = -1;
    platform::frame::Frame reply;
    std::uint32_t error = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        platform::frame::writeFrame(fd, platform::frame::makeOpen("Hwsentry")) ==
            platform::frame::Status::Ok &&
        platform::frame::readFrame(fd, reply) == platform::frame::Status::Ok &&
        reply.type == platform::frame::Type::OpenReply && platform::frame::readError(reply, error))
        result = error;
    ::close(fd);
    return result;
}

class HwsimTcp : public ::testing::Test, public SimFixture {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.listen(platform::deviceSocketPath(), error)) << error;
        // A port free a moment ago; another taker in between only costs a retry.
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t n = sizeof addr;
            ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &n);
            ::close(probe);
            if (server_.listenTcp(ntohs(addr.sin_port), error)) port_ = ntohs(addr.sin_port);
        }
        ASSERT_NE(port_, 0u) << error;
        thread_ = std::thread([this] { server_.run(); });
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    Server server_{sim()};
    unsigned port_ = 0;
    std::thread thread_;
};

TEST_F(HwsimTcp, ThisUsersConnectionIsServedTheDevices) {
    EXPECT_EQ(openOverTcp(port_), ERROR_SUCCESS);
}

TEST_F(HwsimTcp, AnotherUsersConnectionIsClosedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(openOverTcp(port_) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user was answered; 2: could not become another user";
}

TEST_F(HwsimTcp, APortThatIsTakenIsRefusedWithItsReason) {
    Server second(sim());
    std::string error;
    EXPECT_FALSE(second.listenTcp(port_, error));
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port_)), std::string::npos) << error;
}

} // namespace
} // namespace hwsim::testing
