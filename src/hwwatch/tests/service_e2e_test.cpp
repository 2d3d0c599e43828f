// The real monitor as a service manager runs it: $NOTIFY_SOCKET names a socket of the test, which
// sees READY after the driver check, one watchdog ping a monitoring pass, silence while a pass
// stalls on a busy driver, and STOPPING on SIGTERM before a clean end.
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class MonitorService : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath_ = machine_.dir() / "notify.sock";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socketPath_.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        board_ = spawn({HWSIM, "--machine", machine_.dir().string(), "serve"}, false);
        for (int i = 0; i < 500 && !std::filesystem::exists(machine_.dir() / "hwsim.sock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void TearDown() override {
        for (pid_t p : {monitor_, board_}) {
            if (p <= 0) continue;
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        ::close(fd_);
    }

    pid_t spawn(std::vector<std::string> argv, bool asService) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("SYSMON_MACHINE", machine_.dir().c_str(), 1);
            if (asService) {
                ::setenv("NOTIFY_SOCKET", socketPath_.c_str(), 1);
                ::setenv("WATCHDOG_USEC", "30000000", 1);
                ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
            }
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            std::vector<char*> args;
            for (auto& s : argv) args.push_back(s.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    }

    // The notifications that arrive within `ms`.
    std::vector<std::string> receive(int ms) {
        std::vector<std::string> got;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (Clock::now() < until) {
            timeval tv{0, 50000};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) got.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Waits at most `ms` for a notification; those before it are dropped.
    bool waitFor(const std::string& what, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until)
            for (const std::string& s : receive(100))
                if (s == what) return true;
        return false;
    }
    std::string hwsim(const std::string& args) {
        std::string cmd = std::string(HWSIM) + " --machine '" + machine_.dir().string() + "' " + args + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        std::array<char, 4096> buf{};
        std::size_t n;
        while (p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        if (p) ::pclose(p);
        return out;
    }
    // Requests of one operation the board received after journal entry `since`; `last` gets the newest entry.
    int requests(const std::string& operation, std::uint64_t since, std::uint64_t* last = nullptr) {
        int count = 0;
        std::string text = hwsim("journal --json --limit 0 --since " + std::to_string(since));
        std::size_t at = 0, end;
        while ((end = text.find('\n', at)) != std::string::npos) {
            std::string entry = text.substr(at, end - at);
            at = end + 1;
            if (auto seq = entry.find("\"seq\":"); seq != std::string::npos && last)
                *last = std::stoull(entry.substr(seq + 6));
            if (entry.find("\"operation\":\"" + operation + "\"") != std::string::npos) ++count;
        }
        return count;
    }
    static int count(const std::vector<std::string>& got, const std::string& what) {
        return static_cast<int>(std::count(got.begin(), got.end(), what));
    }

    platform::testing::TempMachine machine_;
    std::filesystem::path socketPath_;
    int fd_ = -1;
    pid_t board_ = -1, monitor_ = -1;
};

TEST_F(MonitorService, ReadyAfterTheDriverCheckAPingAPassSilenceWhileStalledStoppingOnTerm) {
    monitor_ = spawn({HWWATCH}, true);
    ASSERT_TRUE(waitFor("READY=1", 20000));
    EXPECT_GT(requests("GetDrvVersion", 0), 0) << "READY comes after the driver check";

    // Pings and passes (each pass refreshes the board's watchdog once) side by side.
    std::uint64_t mark = 0;
    requests("", 0, &mark);
    std::vector<std::string> got = receive(4000);
    int passes = requests("SetWdtCounter", mark);
    EXPECT_GE(count(got, "WATCHDOG=1"), 3);
    EXPECT_NEAR(count(got, "WATCHDOG=1"), passes, 1);

    // A driver that answers busy holds the pass in its retries (100 ms each): no ping meanwhile.
    hwsim("fault Hwsentry busy --count 1000000");
    receive(1200); // the timer of the pass that stalls may still come
    EXPECT_EQ(count(receive(2500), "WATCHDOG=1"), 0);
    hwsim("fault --clear");
    EXPECT_TRUE(waitFor("WATCHDOG=1", 5000)) << "pings come back with the passes";

    ::kill(monitor_, SIGTERM);
    EXPECT_TRUE(waitFor("STOPPING=1", 10000));
    int status = -1;
    for (int i = 0; i < 1000 && ::waitpid(monitor_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status)) << "the monitor did not end on SIGTERM";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    monitor_ = -1;
    EXPECT_GT(requests("StopWdt", 0), 0) << "a clean stop stops the board's watchdog";
}

} // namespace
