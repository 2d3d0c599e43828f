// `hwsim serve` in a child process on a temporary machine, the hwsim commands run against it, and a
// device handle of this process.
#pragma once

#include "board_fixture.h"
#include "hwsim.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hwsim::testing {
using namespace board::testing;

// Gives each test its own simulator process. A derived class that overrides SetUp or TearDown has
// to call the base version, first in SetUp and last in TearDown, so that the process lives around
// everything it does.
class SimProcess : public ::testing::Test {
protected:
    void SetUp() override {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        // The child becomes the simulator. If exec fails, _exit ends it at once, so it neither
        // continues the parent's tests nor runs the parent's exit handlers.
        if (pid_ == 0) {
            std::string dir = machine_.dir().string();
            ::execl(HWSIM_EXE, "hwsim", "--machine", dir.c_str(), "serve", "--manual-clock",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Bounded wait for the socket to answer.
        for (int i = 0; i < 500 && !connectable(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait lasts about 5 s at most (500 tries of 10 ms).
        ASSERT_TRUE(connectable()) << "hwsim serve did not come up";
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp failed; without a child there is nothing to
        // stop.
        if (pid_ <= 0) return;
        run("stop");
        int status = 0;
        // waitpid returns 0 while the child still runs, so this waits up to about 3 s. Once the
        // child ends, this call collects it and fills status.
        for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After a normal end the child is already collected, so this call returns -1, leaves
        // status alone and the else branch checks the exit code. 0 means it is still running and
        // must be killed.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ADD_FAILURE() << "hwsim did not stop";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    // The probe is a real connection, closed again without sending anything.
    bool connectable() const {
        int fd = rawConnect();
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    // Returns a connected socket that the caller must close, or -1.
    int rawConnect() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = (machine_.dir() / "hwsim.sock").string();
        // One byte less than the field, which was zeroed above, so the path stays terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Runs one hwsim command against this machine; returns its exit code and fills `out`.
    int run(const std::string& args, std::string* out = nullptr) {
        // The command goes through the shell: the directory is quoted, but args is not, so the
        // caller quotes what needs it. Error output is merged in, so failure messages show it.
        std::string cmd = std::string(HWSIM_EXE) + " --machine '" + machine_.dir().string() + "' " + args + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return -1;
        std::string text;
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
        int status = ::pclose(p);
        if (out) *out = text;
        // A command ended by a signal has no exit code and gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Must return void for ASSERT to work. A failure ends this function but not the test that
    // called it; the test is still marked failed.
    void must(const std::string& args) {
        std::string out;
        ASSERT_EQ(run(args, &out), 0) << args << ": " << out;
    }

    // Opens a device by name and closes it at the end of its scope. A failed open leaves
    // INVALID_HANDLE_VALUE in h, which the destructor skips.
    struct Device {
        HANDLE h = INVALID_HANDLE_VALUE;
        explicit Device(const char* name) {
            h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        ~Device() {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        // Returns GetLastError's value (0 on success) and the reply bytes.
        DWORD io(DWORD code, Bytes in, Bytes& out, DWORD outSize) {
            // The buffer is given its full size before the call and then cut to the number of
            // bytes actually returned.
            out.assign(outSize, 0);
            DWORD got = 0;
            BOOL ok = DeviceIoControl(h, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                                      out.empty() ? nullptr : out.data(), outSize, &got, nullptr);
            out.resize(got);
            return ok ? 0 : GetLastError();
        }
    };

    platform::testing::TempMachine machine_;
    pid_t pid_ = -1;
};

} // namespace hwsim::testing
