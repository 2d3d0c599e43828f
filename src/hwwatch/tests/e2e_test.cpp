// The real monitor and the board simulator in their own processes on a temporary machine: a fault
// made with the simulator's command line, seen as a person sees it through automation, and in the
// event log.
#include <windows.h>

#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using nlohmann::json;

namespace {

struct Result {
    int code;
    json reply;
};

std::string run(const std::string& cmd, int* status = nullptr) {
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
    Process(const std::filesystem::path& machine, std::vector<std::string> argv, const std::string& libraryPath = "") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SYSMON_MACHINE", machine.c_str(), 1);
            if (!libraryPath.empty()) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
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

class MonitorEndToEnd : public ::testing::Test {
protected:
    void startBoard() {
        board_ = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWSIM, "serve"});
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(machine_.dir() / "hwsim.sock"); }, 10000));
    }
    std::unique_ptr<Process> startMonitor(const std::string& cmdLine = "") {
        std::vector<std::string> argv{HWWATCH};
        if (!cmdLine.empty()) argv.push_back(cmdLine);
        return std::make_unique<Process>(machine_.dir(), argv);
    }

    Result uictl(const Process& p, const std::string& args) {
        int code = 0;
        std::string out = run(std::string(UICTL) + " --machine '" + machine_.dir().string() + "' --pid " +
                                  std::to_string(p.pid()) + " --timeout 20000 " + args,
                              &code);
        return {code, json::parse(out, nullptr, false)};
    }
    std::string hwsim(const std::string& args) {
        int code = 0;
        std::string out = run(std::string(HWSIM) + " --machine '" + machine_.dir().string() + "' " + args, &code);
        EXPECT_EQ(code, 0) << args << ": " << out;
        return out;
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
    std::unique_ptr<Process> board_;
};

TEST_F(MonitorEndToEnd, LowTwelveVoltsIsSeenInTheWindowTheTrayAndTheEventLogAndResetClearsIt) {
    startBoard();
    auto monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-normal");
    EXPECT_EQ(trayIcon(*monitor)["tip"], "System Monitor User");
    EXPECT_EQ(field(*monitor, 1080), "No Error");

    hwsim("set 12v 10.2");
    ASSERT_TRUE(waitFor([&] { return field(*monitor, 1080) == "Error"; }, 10000));
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-error");
    ASSERT_TRUE(waitFor([&] { return !records().empty(); }, 5000));
    std::vector<platform::EventRecord> log = records();
    EXPECT_EQ(log.front().eventId & 0xFFFFu, 2u);
    EXPECT_EQ(log.front().type, EVENTLOG_ERROR_TYPE);

    // A person opens the window from the tray and resets.
    ASSERT_EQ(uictl(*monitor, "tray-dblclick").code, 0);
    Result reset = uictl(*monitor, "wait --window 'System Monitor' --id 5");
    ASSERT_EQ(reset.code, 0) << reset.reply.dump();
    EXPECT_TRUE(reset.reply["window"]["enabled"].get<bool>());
    hwsim("set 12v 12");
    ASSERT_EQ(uictl(*monitor, "click --window 'System Monitor' --id 5").code, 0);
    Result box = uictl(*monitor, "wait --window 'Reset Message'");
    ASSERT_EQ(box.code, 0);
    EXPECT_EQ(boxLines(box.reply["window"]), (std::vector<std::string>{"Reset Error Action?", " "}));
    ASSERT_EQ(uictl(*monitor, "click --window 'Reset Message' --label OK").code, 0);
    ASSERT_TRUE(waitFor([&] { return field(*monitor, 1080) == "No Error"; }, 10000));
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-normal");
    EXPECT_FALSE(uictl(*monitor, "get --window 'System Monitor' --id 5").reply["window"]["enabled"].get<bool>());

    // Escape does nothing; Close asks, Cancel keeps it, OK ends it.
    ASSERT_EQ(uictl(*monitor, "key --window 'System Monitor' --key escape").code, 0);
    ASSERT_EQ(uictl(*monitor, "click --window 'System Monitor' --id 1001").code, 0);
    Result confirm = uictl(*monitor, "wait --window 'Confirmation Message'");
    ASSERT_EQ(confirm.code, 0);
    EXPECT_EQ(boxLines(confirm.reply["window"]),
              (std::vector<std::string>{"The system monitor is terminated.", "Are you sure?"}));
    ASSERT_EQ(uictl(*monitor, "click --window 'Confirmation Message' --label Cancel").code, 0);
    EXPECT_EQ(monitor->waitEnd(500), -1);
    ASSERT_EQ(uictl(*monitor, "click --window 'System Monitor' --id 1001").code, 0);
    ASSERT_EQ(uictl(*monitor, "wait --window 'Confirmation Message'").code, 0);
    ASSERT_EQ(uictl(*monitor, "click --window 'Confirmation Message' --label OK").code, 0);
    EXPECT_EQ(monitor->waitEnd(10000), 0);
    EXPECT_NE(hwsim("show").find("Watchdog       stopped"), std::string::npos);
}

TEST_F(MonitorEndToEnd, ASecondMonitorIsRefusedAndANewStartAfterTheFirstEndedSucceeds) {
    startBoard();
    auto first = startMonitor("administrator");
    ASSERT_TRUE(waitFor([&] { return trayIcon(*first).contains("icon"); }, 20000));
    EXPECT_EQ(trayIcon(*first)["tip"], "System Monitor Administrator");
    EXPECT_EQ(field(*first, 1006), "No Error");
    EXPECT_EQ(field(*first, 1017).substr(0, 3), "11."); // the board's 11977 mV in volts

    auto second = startMonitor();
    Result box = uictl(*second, "wait --window 'Error Message'");
    ASSERT_EQ(box.code, 0) << box.reply.dump();
    EXPECT_EQ(boxLines(box.reply["window"]),
              (std::vector<std::string>{"System monitor has started.", "Terminate the system monitor in starting."}));
    ASSERT_EQ(uictl(*second, "click --window 'Error Message' --label OK").code, 0);
    EXPECT_EQ(second->waitEnd(10000), 1); // ended at start-up
    EXPECT_TRUE(uictl(*first, "tray").reply["icons"].size() == 1);

    // The first monitor is ended from outside; its name is free for the next start at once.
    kill(first->pid(), SIGTERM);
    first->waitEnd(10000);
    first.reset();
    auto third = startMonitor();
    EXPECT_TRUE(waitFor([&] { return trayIcon(*third).contains("icon"); }, 20000));
}

// How many requests with this control code the board answered without error.
int answered(const std::string& journal, const char* code) {
    int n = 0;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("kind", "") == "ioctl" && e.value("code", "") == code && e.value("error", -1) == 0) ++n;
    }
    return n;
}
// How many times the board was told to stop its watchdog.
int watchdogStops(const std::string& journal) { return answered(journal, "0xA0282954"); }

// Ctrl-C on the board's console or a stop from the service manager: the monitor ends as after its own
// confirmed Close, with no box to answer.
TEST_F(MonitorEndToEnd, TerminateAndInterruptEndTheMonitorAsItsConfirmedCloseDoes) {
    startBoard();
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        auto monitor = startMonitor();
        ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
        int before = watchdogStops(hwsim("journal --limit 0 --json"));
        std::filesystem::path socket = machine_.dir() / ("ui-" + std::to_string(monitor->pid()) + ".sock");
        ASSERT_TRUE(std::filesystem::exists(socket));
        kill(monitor->pid(), sig);
        EXPECT_EQ(monitor->waitEnd(10000), 0);
        EXPECT_EQ(watchdogStops(hwsim("journal --limit 0 --json")), before + 1);
        EXPECT_NE(hwsim("show").find("Watchdog       stopped"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
}

TEST_F(MonitorEndToEnd, ADegradedMirrorAndAFailingAttributeAreSeenInTheAdministratorView) {
    startBoard();
    hwsim("mirror --status reduced --slave broken");
    hwsim("attr 0 5 --value 4");
    auto monitor = startMonitor("administrator");
    ASSERT_TRUE(waitFor([&] { return field(*monitor, 1060) == "Reduced"; }, 20000));
    EXPECT_EQ(field(*monitor, 1061), "Good");
    EXPECT_EQ(field(*monitor, 1062), "Broken");
    ASSERT_EQ(uictl(*monitor, "tray-dblclick").code, 0);
    Result list = uictl(*monitor, "wait --window 'System Monitor Administrator' --id 1101");
    ASSERT_EQ(list.code, 0) << list.reply.dump();
    ASSERT_TRUE(waitFor([&] {
        list = uictl(*monitor, "get --window 'System Monitor Administrator' --id 1101");
        return !list.reply["window"]["rows"].empty();
    }, 10000));
    // The broken slave did not answer the identify request at start: it has no row.
    EXPECT_EQ(list.reply["window"]["rows"], json::parse(R"([["0", "QX-ATA 4020A", "Error"]])")) << list.reply.dump();
    EXPECT_FALSE(uictl(*monitor, "get --window 'System Monitor Administrator' --id 6").reply["window"]["enabled"].get<bool>());
    ASSERT_TRUE(waitFor([&] {
        std::vector<unsigned> ids;
        for (const auto& r : records()) ids.push_back(r.eventId & 0xFFFFu);
        return std::count(ids.begin(), ids.end(), 16u) == 1 && std::count(ids.begin(), ids.end(), 17u) == 1;
    }, 10000));
    EXPECT_NE(hwsim("show").find("IDE error=on"), std::string::npos);
}

TEST_F(MonitorEndToEnd, MrviewStartsTheMirrorViewerWhichShowsTheBoardsMirror) {
    // The viewer is found through the machine's program path, as an installation would place it.
    machine_.writeSettings(platform::MachineSettings::defaultText() + "ui.backend = headless\nshell.path = " +
                           std::filesystem::path(MRVIEW).parent_path().string() + "\n");
    startBoard();
    // The viewer is offered while the array rebuilds and both disks are good.
    hwsim("mirror --status rebuilding --active 0");
    auto monitor = startMonitor("administrator");
    ASSERT_TRUE(waitFor([&] { return !trayIcon(*monitor).is_null(); }, 20000));
    ASSERT_EQ(uictl(*monitor, "tray-dblclick").code, 0);
    ASSERT_TRUE(waitFor([&] {
        Result r = uictl(*monitor, "get --window 'System Monitor Administrator' --id 6");
        return r.code == 0 && r.reply["window"]["enabled"].get<bool>();
    }, 20000)) << "MRVIEW stays disabled while the array rebuilds";
    ASSERT_EQ(uictl(*monitor, "click --window 'System Monitor Administrator' --id 6").code, 0);

    // The viewer is a program of its own on the same machine: its automation socket names its pid.
    pid_t viewer = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& e : std::filesystem::directory_iterator(machine_.dir())) {
            std::string name = e.path().filename().string();
            if (name.rfind("ui-", 0) != 0 || e.path().extension() != ".sock") continue;
            pid_t pid = std::atoi(name.c_str() + 3);
            if (pid != monitor->pid()) viewer = pid;
        }
        return viewer != 0;
    }, 10000)) << "no viewer started";
    auto viewerCtl = [&](const std::string& args) {
        int code = 0;
        std::string out = run(std::string(UICTL) + " --machine '" + machine_.dir().string() + "' --pid " +
                                  std::to_string(viewer) + " --timeout 20000 " + args,
                              &code);
        return Result{code, json::parse(out, nullptr, false)};
    };
    ASSERT_TRUE(waitFor([&] {
        Result r = viewerCtl("get --window 'Mirror Disk Viewer' --id 1001");
        return r.code == 0 && r.reply["window"]["text"] == "Rebuilding";
    }, 10000));
    EXPECT_EQ(viewerCtl("click --window 'Mirror Disk Viewer' --label Close").code, 0);
    EXPECT_TRUE(waitFor([&] { return kill(viewer, 0) != 0; }, 10000)) << "the viewer did not end";
}

TEST_F(MonitorEndToEnd, WithoutTheDriverTheMonitorTellsSoAndEndsWithoutAWindow) {
    // No simulator on this machine. One attempt, no pause.
    run(std::string(HWSIM) + " --machine '" + machine_.dir().string() + "' stop 2>/dev/null");
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\RETRY", 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        for (const char* name : {"Retry", "Wait"})
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 1);
        RegCloseKey(key);
    }
    auto monitor = startMonitor();
    Result box = uictl(*monitor, "wait --window 'Error Message'");
    ASSERT_EQ(box.code, 0) << box.reply.dump();
    EXPECT_EQ(boxLines(box.reply["window"]),
              (std::vector<std::string>{"The system monitor driver not found.", "Install the latest driver."}));
    EXPECT_TRUE(uictl(*monitor, "tray").reply["icons"].empty());
    EXPECT_EQ(field(*monitor, 1001), "<none>");
    ASSERT_EQ(uictl(*monitor, "click --window 'Error Message' --label OK").code, 0);
    EXPECT_EQ(monitor->waitEnd(10000), 1); // ended at start-up
}

// A box inside a pass waits for a person, who on an unattended box never comes: the watchdog must
// not expire over it and reset the machine because a log file could not be opened.
TEST_F(MonitorEndToEnd, TheWatchdogIsRefreshedWhileTheSmartLogBoxWaits) {
    namespace fs = std::filesystem;
    // The logs are kept beside the program: a copy of it whose folder holds directories under the
    // names of today's (and, near midnight, tomorrow's) log files.
    fs::path folder = machine_.dir() / "program";
    fs::create_directories(folder);
    fs::copy_file(HWWATCH, folder / "hwwatch");
    for (int day = 0; day < 2; ++day) {
        std::time_t t = std::time(nullptr) + day * 86400;
        std::tm local{};
        localtime_r(&t, &local);
        char name[32];
        for (int disk = 0; disk < 2; ++disk) {
            std::snprintf(name, sizeof name, "%04d%02d%02d_%d.log", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, disk);
            fs::create_directories(folder / name);
        }
    }
    fs::path build = fs::path(HWWATCH).parent_path().parent_path().parent_path();
    std::string libraries;
    for (const char* lib : {"outside/remoteio", "src/hwctl", "src/hwdev", "src/diskhealth", "platform/framework",
                            "platform/win32"})
        libraries += (libraries.empty() ? "" : ":") + (build / lib).string();
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\SMART", 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Logfile", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(key);
    }
    startBoard();
    Process monitor(machine_.dir(), {(folder / "hwwatch").string()}, libraries);
    Result box = uictl(monitor, "wait --window 'Error Message'");
    ASSERT_EQ(box.code, 0) << box.reply.dump();
    EXPECT_EQ(boxLines(box.reply["window"]),
              (std::vector<std::string>{"The SMART log file has not been opened.", "Please check account authority."}));

    // Longer than the watchdog's 5 s while nobody answers the box.
    constexpr const char* kSetWdtCounter = "0xA028A940";
    int before = answered(hwsim("journal --limit 0 --json"), kSetWdtCounter);
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_GE(answered(hwsim("journal --limit 0 --json"), kSetWdtCounter) - before, 5);
    json board = json::parse(hwsim("show --json"));
    EXPECT_FALSE(board["scenario"]["watchdog"]["timeout"].get<bool>()) << board["scenario"]["watchdog"].dump();
    EXPECT_TRUE(board["scenario"]["watchdog"]["running"].get<bool>());
    EXPECT_EQ(board["scenario"]["machine_resets"], 0);

    // The rest of the pass went on hold with the box, and goes on once it is answered.
    EXPECT_EQ(uictl(monitor, "tray").reply["icons"].size(), 1u);
    ASSERT_EQ(uictl(monitor, "click --window 'Error Message' --label OK").code, 0);
    kill(monitor.pid(), SIGTERM);
    EXPECT_EQ(monitor.waitEnd(10000), 0);
}

} // namespace
