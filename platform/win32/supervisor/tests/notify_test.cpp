// The notification protocol as a service manager's socket receives it: the process talks to a
// datagram socket of the test named by $NOTIFY_SOCKET.
#include "platform/service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

class NotifySocket {
public:
    NotifySocket() {
        path_ = std::filesystem::temp_directory_path() / ("notify-test-" + std::to_string(::getpid()));
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        ::unlink(path_.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        timeval tv{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    // Every datagram that arrived, in order.
    std::vector<std::string> drain() {
        std::vector<std::string> got;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) got.emplace_back(buf, static_cast<std::size_t>(n));
        return got;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// One process, one environment: the cases run in this order.
TEST(ServiceNotify, ReadyPingsAndOneStoppingReachTheManager) {
    NotifySocket manager;
    ::setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
    ::setenv("WATCHDOG_USEC", "20000000", 1);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    platform::service::ready();
    platform::service::alive();
    platform::service::alive();
    platform::service::status("2 boards");
    platform::service::stopping();
    platform::service::stopping();
    EXPECT_EQ(manager.drain(),
              (std::vector<std::string>{"READY=1", "WATCHDOG=1", "WATCHDOG=1", "STATUS=2 boards", "STOPPING=1"}));
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

} // namespace
