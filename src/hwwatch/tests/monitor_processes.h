// The real monitor in its own process on a temporary machine, seen as a person sees it: through
// automation (uictl), and in the event log. Tests of the monitor on any board share it.
#pragma once

#include <windows.h>

#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace monitor_e2e {

using nlohmann::json;

struct Result {
    int code;
    json reply;
};

inline std::string run(const std::string& cmd, int* status = nullptr) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    int st = p ? pclose(p) : -1;
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// A program of the machine in its own process; killed at the end if it is still running.
class Process {
public:
    // `errors`, when given, receives the standard error.
    Process(const std::filesystem::path& machine, std::vector<std::string> argv, const std::string& libraryPath = "",
            const std::filesystem::path& errors = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SYSMON_MACHINE", machine.c_str(), 1);
            if (!libraryPath.empty()) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            if (!errors.empty()) dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits at most `ms` for the process to end; its exit code, or -1 when it did not end.
    int waitEnd(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Automation of the machine's programs. UICTL names the uictl program of the build.
class MonitorProcessTest : public ::testing::Test {
protected:
    // `settings`: the machine.conf of the test's machine, when not the default.
    explicit MonitorProcessTest(const std::string& settings = "") : machine_(settings) {}
    Result uictl(const Process& p, const std::string& args) {
        int code = 0;
        std::string out = run(std::string(UICTL) + " --json --machine '" + machine_.dir().string() + "' --pid " +
                                  std::to_string(p.pid()) + " --timeout 20000 " + args,
                              &code);
        return {code, json::parse(out, nullptr, false)};
    }
    // The text of a control of the main window, shown or not.
    std::string field(const Process& p, int id) {
        Result list = uictl(p, "list --all");
        // Bringing a window to the top reorders the list: find the window first, then its control.
        std::uintptr_t main = 0;
        for (const json& w : list.reply["windows"])
            if (!main && w["parent"] == 0 && (w["text"] == "System Monitor" || w["text"] == "System Monitor Administrator"))
                main = w["hwnd"].get<std::uintptr_t>();
        for (const json& w : list.reply["windows"])
            if (main && w["parent"].get<std::uintptr_t>() == main && w["id"] == id) return w["text"];
        return "<none>";
    }
    json trayIcon(const Process& p) {
        Result r = uictl(p, "tray");
        return r.reply["icons"].empty() ? json{} : r.reply["icons"][0];
    }
    bool waitFor(const std::function<bool()>& pred, int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred();
    }
    std::vector<platform::EventRecord> records() {
        platform::EventQuery q;
        q.source = "System Monitor";
        return platform::readEventLog(machine_.dir() / platform::eventLogName(), q);
    }
    std::vector<std::string> boxLines(const json& window) {
        std::vector<std::string> lines;
        for (const json& c : window["children"])
            if (c["visible"].get<bool>() && c["class"] == "STATIC") lines.push_back(c["text"]);
        return lines;
    }

    platform::testing::TempMachine machine_;
};

} // namespace monitor_e2e
