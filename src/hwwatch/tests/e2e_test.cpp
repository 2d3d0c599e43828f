// The real monitor and the board simulator in their own processes on a temporary machine: a fault
// made with the simulator's command line, seen as a person sees it through automation, and in the
// event log.
#include <windows.h>

#include "monitor_processes.h"
#include <protocols/hwsentry.h>

#include "platform/registry.h"
#include "platform/testing/process_cpu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef E2E_READS_PICTURES
#include <QImage>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using monitor_e2e::Process;
using monitor_e2e::Result;
using monitor_e2e::run;

namespace {

class MonitorEndToEnd : public monitor_e2e::MonitorProcessTest {
protected:
    void startBoard() {
        board_ = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWSIM, "serve"});
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(machine_.dir() / "hwsim.sock"); }, 10000));
    }
    std::unique_ptr<Process> startMonitor(const std::string& cmdLine = "", const std::filesystem::path& errors = {}) {
        std::vector<std::string> argv{HWWATCH};
        if (!cmdLine.empty()) argv.push_back(cmdLine);
        return std::make_unique<Process>(machine_.dir(), argv, "", errors);
    }

    std::string hwsim(const std::string& args) {
        int code = 0;
        std::string out = run(std::string(HWSIM) + " --machine '" + machine_.dir().string() + "' " + args, &code);
        EXPECT_EQ(code, 0) << args << ": " << out;
        return out;
    }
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
    // The box's own Escape is its Cancel.
    ASSERT_EQ(uictl(*monitor, "key --window 'Confirmation Message' --key escape").code, 0);
    EXPECT_EQ(monitor->waitEnd(500), -1);
    ASSERT_TRUE(
        waitFor([&] { return uictl(*monitor, "get --window 'Confirmation Message'").code != 0; }, 5000));
    ASSERT_EQ(uictl(*monitor, "click --window 'System Monitor' --id 1001").code, 0);
    ASSERT_EQ(uictl(*monitor, "wait --window 'Confirmation Message'").code, 0);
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
// The journal's requests of one control code that the board carried out.
std::vector<json> answeredEntries(const std::string& journal, std::uint32_t controlCode) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", controlCode); // as the journal prints it
    std::vector<json> entries;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("kind", "") == "ioctl" && e.value("code", "") == code && e.value("error", -1) == 0)
            entries.push_back(std::move(e));
    }
    return entries;
}
int answered(const std::string& journal, std::uint32_t code) {
    return static_cast<int>(answeredEntries(journal, code).size());
}
// How many times the board was told to stop its watchdog.
int watchdogStops(const std::string& journal) {
    return answered(journal, hwsentry::StopWdt);
}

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
        std::string out = run(std::string(UICTL) + " --json --machine '" + machine_.dir().string() + "' --pid " +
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

// The board's faults the monitor lives through: the simulator killed and started again, and
// stopped for a while. Long waits in wall time, little CPU: each case is a test of its own, so
// CTest runs them side by side.
class MonitorSurvivesTheBoard : public MonitorEndToEnd {
protected:
    void setSetting(const char* section, const char* name, const std::string& text) {
        HKEY key = nullptr;
        std::string path = std::string("SOFTWARE\\KX4810D\\") + section;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()));
        RegCloseKey(key);
    }
    // A loopback UDP port that was free a moment ago; 0 when none could be had.
    static int freeUdpPort() {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }
    bool boardAnswers() {
        int code = -1;
        run(std::string(HWSIM) + " --machine '" + machine_.dir().string() + "' show >/dev/null 2>&1", &code);
        return code == 0;
    }
    void restartBoard() {
        board_ = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWSIM, "serve"});
        ASSERT_TRUE(waitFor([&] { return boardAnswers(); }, 10000));
    }
    // The simulator times (ms since its start) of the monitor's watchdog refreshes.
    std::vector<long long> refreshTimes(long long sinceSeq = 0) {
        std::vector<long long> times;
        for (const json& e :
             answeredEntries(hwsim("journal --limit 0 --json --since " + std::to_string(sinceSeq)),
                             hwsentry::SetWdtCounter))
            times.push_back(e.value("time_ms", -1LL));
        return times;
    }
    // What the device layer wrote about the board: the first words of each record.
    std::vector<std::string> deviceRecords() {
        platform::EventQuery q;
        q.source = "Devices";
        std::vector<std::string> words;
        for (const auto& r : platform::readEventLog(machine_.dir() / platform::eventLogName(), q))
            words.push_back(r.strings.empty() ? "" : r.strings[0].substr(0, r.strings[0].find(':')));
        return words;
    }
    std::vector<unsigned> recordedItems() {
        std::vector<unsigned> items;
        for (const auto& r : records()) items.push_back(r.eventId & 0xFFFFu);
        return items;
    }
    // A low +12 V is recorded (record 2) and shown again: monitoring goes on.
    void expectMonitoring(const Process& monitor) {
        hwsim("set 12v 10.2");
        auto twelveVolts = [&] { return std::ranges::count(recordedItems(), 2u); };
        ASSERT_TRUE(waitFor([&] { return twelveVolts() > 0; }, 10000));
        EXPECT_EQ(twelveVolts(), 1);
        EXPECT_TRUE(waitFor([&] { return field(monitor, 1080) == "Error"; }, 5000));
    }
};

class MonitorSurvivesARestart : public MonitorSurvivesTheBoard, public ::testing::WithParamInterface<int> {};

TEST_P(MonitorSurvivesARestart, TheMonitorResumesWithinAPassOfTheBoardsReturnAndSaysWhatHappened) {
    startBoard();
    auto monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
    ASSERT_TRUE(waitFor([&] { return !refreshTimes().empty(); }, 5000));

    kill(board_->pid(), SIGKILL);
    board_->waitEnd(5000);
    std::this_thread::sleep_for(std::chrono::seconds(GetParam()));
    EXPECT_EQ(monitor->waitEnd(0), -1) << "the monitor lives on without its board";
    restartBoard();

    // The new board hears from the monitor in its first pass: a second and the pass itself.
    ASSERT_TRUE(waitFor([&] { return !refreshTimes().empty(); }, 5000));
    EXPECT_LT(refreshTimes().front(), 2000);
    expectMonitoring(*monitor);
    EXPECT_EQ(deviceRecords(), (std::vector<std::string>{"driver lost", "driver back"}));
}

INSTANTIATE_TEST_SUITE_P(AfterSeconds, MonitorSurvivesARestart, ::testing::Values(5, 60));

TEST_F(MonitorSurvivesTheBoard, AStoppedBoardCostsEachPassAtMostTheDeadlineAndTheWatchdogLivesThrough) {
    // A 30 s watchdog, refreshed by every pass; a station may switch the outputs.
    int port = freeUdpPort();
    ASSERT_NE(port, 0);
    setSetting("WDT", "Timeout", "30");
    for (const char* name : {"Flag", "DOut", "Voltate"}) setSetting("NETRAS", name, "1");
    setSetting("NETRAS", "Interface", "127.0.0.1");
    setSetting("NETRAS", "Port", std::to_string(port - 1)); // the server listens on the port plus one
    startBoard();
    std::filesystem::path scenario = machine_.dir() / "watchdog.json";
    std::ofstream(scenario) << R"({"format": "hwsim-scenario", "version": 1,
                                   "watchdog": {"count": 30, "running": true, "remaining": 30}})";
    hwsim("load '" + scenario.string() + "'");
    auto monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
    auto writeDout = [&](int* code) {
        return run(std::string(RASCLIENT) + " --port " + std::to_string(port) +
                       " --timeout 5000 write DOUT 0 --bits 1 2>&1",
                   code);
    };
    int code = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            writeDout(&code);
            return code == 0;
        },
        10000))
        << "the Remote RAS server is up";
    // A station reads the board's voltages by name, in volts.
    json board = json::parse(hwsim("show --json"), nullptr, false);
    char twelve[64];
    std::snprintf(twelve, sizeof twelve, "VLT 3     +12V                 %+.3f V\n",
                  board["readings"][2]["value"].get<int>() / 1000.0);
    std::string volts;
    EXPECT_TRUE(waitFor(
        [&] {
            volts = run(std::string(RASCLIENT) + " --port " + std::to_string(port) + " read VLT 0 --count 7 2>&1", &code);
            return code == 0 && volts.find(twelve) != std::string::npos;
        },
        5000))
        << volts << "expected: " << twelve;
    EXPECT_NE(volts.find("VLT 4     Spare                not fitted\n"), std::string::npos) << volts;

    // Stopped for 12 s: a station's write is answered (as failed) in about a pass at most.
    std::vector<long long> before;
    ASSERT_TRUE(waitFor(
        [&] {
            before = refreshTimes();
            return !before.empty();
        },
        5000));
    long long stopSeq = json::parse(hwsim("show --json"), nullptr, false)["journal_seq"].get<long long>();
    kill(board_->pid(), SIGSTOP);
    auto stopped = std::chrono::steady_clock::now();
    std::chrono::milliseconds longest{0};
    while (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(12)) {
        auto t0 = std::chrono::steady_clock::now();
        std::string out = writeDout(&code);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        longest = std::max(longest, took);
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find("result 9535"), std::string::npos) << out;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    kill(board_->pid(), SIGCONT);
    // A loaded machine may take a moment to schedule the resumed board.
    ASSERT_TRUE(waitFor([&] { return boardAnswers(); }, 5000));
    long long resumedAt = json::parse(hwsim("show --json"), nullptr, false)["time_ms"].get<long long>();
    // The deadline (250 ms) or a pass that failed at once, and the station program's own start.
    EXPECT_LT(longest, std::chrono::milliseconds(1500));

    // The passes went on through the stop, so the first refresh comes within a pass of its end
    // and the watchdog never expired.
    std::vector<long long> after;
    ASSERT_TRUE(waitFor(
        [&] {
            after = refreshTimes(stopSeq);
            return !after.empty() && after.back() - before.back() >= 12000;
        },
        5000));
    // A pass may have refreshed between the last look and the stop: the stop is the longest gap.
    after.insert(after.begin(), before.back());
    std::size_t end = 1;
    for (std::size_t i = 1; i < after.size(); ++i)
        if (after[i] - after[i - 1] > after[end] - after[end - 1]) end = i;
    EXPECT_GE(after[end] - after[end - 1], 12000) << "the board was stopped";
    EXPECT_LT(after[end], resumedAt + 1500) << "a pass and the deadline";
    json state = json::parse(hwsim("show --json"), nullptr, false);
    EXPECT_TRUE(state["scenario"]["watchdog"]["running"].get<bool>());
    EXPECT_FALSE(state["scenario"]["watchdog"].value("timeout", false));
    expectMonitoring(*monitor);
    EXPECT_EQ(std::ranges::count(recordedItems(), 15u), 0) << "a watchdog record";
    EXPECT_EQ(deviceRecords(), (std::vector<std::string>{"driver lost", "driver back"}));
    writeDout(&code);
    EXPECT_EQ(code, 0) << "the outputs can be switched again";
}

// Idle, with Remote RAS on, the monitor wakes for its passes and for nothing else: the main thread
// once a pass and once for each driver request of the pass (it waits for the board's answer), every
// other thread, the Remote RAS server's among them, not at all (a 20 ms look for a quit message
// would be 500 in the 10 s).
TEST_F(MonitorSurvivesTheBoard, TheIdleMonitorWithRemoteRasOnWakesOnlyForItsPasses) {
    int port = freeUdpPort();
    ASSERT_NE(port, 0);
    setSetting("NETRAS", "Flag", "1");
    setSetting("NETRAS", "Interface", "127.0.0.1");
    setSetting("NETRAS", "Port", std::to_string(port - 1));
    startBoard();
    auto monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
    int code = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            run(std::string(RASCLIENT) + " --port " + std::to_string(port) + " --timeout 500 read VLT 0 2>&1",
                &code);
            return code == 0;
        },
        10000))
        << "the Remote RAS server is up";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the automation client's thread ends

    auto journalSeq = [&] {
        return json::parse(hwsim("show --json"), nullptr, false)["journal_seq"].get<long long>();
    };
    long long seq0 = journalSeq();
    std::map<int, long> before = platform::testing::threadWakeUps(monitor->pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::map<int, long> after = platform::testing::threadWakeUps(monitor->pid());
    long long requests = journalSeq() - seq0 - 1; // less the look at the journal itself
    ASSERT_GE(after.size(), 2u) << "the main thread and the server's";

    long passes = static_cast<long>(refreshTimes(seq0).size());
    EXPECT_GE(passes, 8);
    EXPECT_LE(passes, 12);
    long mainWakes = 0, otherWakes = 0;
    for (const auto& [tid, n] : after) {
        long woke = n - (before.contains(tid) ? before[tid] : 0);
        (tid == monitor->pid() ? mainWakes : otherWakes) += woke;
    }
    // A busy machine adds a few (a lock or a page that was waited for): one more a pass at most. A
    // sanitized build waits on its own bookkeeping too, so there only the other threads are held.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
    constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
    constexpr bool kSanitized = false;
#endif
    if (!kSanitized) {
        EXPECT_LE(mainWakes, requests + 2 * passes + 10)
            << requests << " driver requests, " << passes << " passes";
    }
    EXPECT_LE(otherWakes, 3) << "threads that sleep until something comes";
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
    constexpr std::uint32_t kSetWdtCounter = hwsentry::SetWdtCounter;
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

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A store with settings whose table of values (page 5, laid out fifth after the keys and their
// indexes) claims more cells than it has, behind a sound header.
void makeDamagedStore(const std::filesystem::path& file) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (int i = 0; i < 40; ++i)
        RegSetValueExA(key, ("Value" + std::to_string(i)).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>("1"), 1);
    RegCloseKey(key);
    platform::releaseRegistry(); // the last connection leaves every page in the file itself
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * 4096 + 3);
    f.write("\x7f\xff", 2);
}

// A damaged, foreign or empty settings store: the monitor starts, says so on stderr naming the
// file and in the event log, and leaves the file as it was.
TEST_F(MonitorEndToEnd, AStoreThatCannotBeUsedIsSaidOnStderrAndInTheEventLogAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"random bytes",
         [](const auto& f) { std::ofstream(f, std::ios::binary) << std::string(8192, '\x5a'); }, "damaged"},
        {"empty file", [](const auto& f) { std::ofstream(f, std::ios::binary).flush(); },
         "the file is empty"},
        {"another program's database",
         [this](const auto& f) { std::filesystem::copy_file(machine_.dir() / platform::eventLogName(), f); },
         "not a settings store"},
        // Settings in a sound header with a damaged table behind it: the monitor must not lay its
        // defaults over the values it cannot read.
        {"a store with damaged pages", [](const auto& f) { makeDamagedStore(f); }, "damaged: "},
    };
    startBoard();
    // An event-log store to copy, and to read the monitor's records from.
    DeregisterEventSource(RegisterEventSourceA(nullptr, "Test"));
    platform::releaseEventLog(); // the file alone then holds its tables
    std::filesystem::path file = machine_.dir() / "registry.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        c.make(file);
        std::string before = fileText(file);
        std::size_t seen = records().size();
        std::filesystem::path errors = machine_.dir() / "hwwatch.err";
        auto monitor = startMonitor("", errors);
        ASSERT_TRUE(waitFor([&] { return records().size() > seen; }, 20000));
        const platform::EventRecord r = records().back();
        EXPECT_EQ(r.eventId, 0xC0001000u);
        ASSERT_EQ(r.strings.size(), 1u);
        EXPECT_EQ(r.strings[0].rfind("Settings store: ", 0), 0u) << r.strings[0];
        EXPECT_NE(r.strings[0].find("(1015)"), std::string::npos) << r.strings[0];
        // The monitor runs on: its tray icon comes.
        EXPECT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 20000));
        std::string said = fileText(errors);
        EXPECT_NE(said.find("registry: " + file.string() + ": " + c.said), std::string::npos) << said;
        EXPECT_NE(said.find("hwwatch: Settings store: "), std::string::npos) << said;
        monitor.reset();
        EXPECT_EQ(fileText(file), before);
    }
}

} // namespace

// The monitor on a real X display (Xvfb) whose tray host (trayer) starts after it, as a desktop
// whose panel comes up after the autostart programs.
class MonitorOnADesktop : public MonitorEndToEnd {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v trayer >/dev/null 2>&1 && "
                        "command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs Xvfb, trayer and xdotool (scripts/setup.sh installs them)";
        for (int n = 90; n < 120 && display_.empty(); ++n)
            if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                display_ = ":" + std::to_string(n);
        ASSERT_FALSE(display_.empty());
        // The machine asks for Qt (a test machine is headless otherwise).
        std::ofstream(machine_.dir() / "machine.conf", std::ios::app) << "ui.backend = qt\n";
        x_ = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{"/usr/bin/Xvfb", display_, "-screen", "0",
                                                                                 "1024x768x24", "-nolisten", "tcp"});
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + display_.substr(1)); }, 10000));
        // The programs started from here find the display and draw on it.
        setenv("DISPLAY", display_.c_str(), 1);
        if (const char* q = std::getenv("QT_QPA_PLATFORM")) savedPlatform_ = q;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override {
        // Ended, not killed, so that it takes its socket and lock file with it.
        if (x_) {
            kill(x_->pid(), SIGTERM);
            x_->waitEnd(5000);
        }
        if (savedPlatform_.empty()) unsetenv("QT_QPA_PLATFORM");
        else setenv("QT_QPA_PLATFORM", savedPlatform_.c_str(), 1);
        unsetenv("DISPLAY");
    }
    std::unique_ptr<Process> startTray() {
        return std::make_unique<Process>(machine_.dir(),
                                         std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right",
                                                                  "--widthtype", "pixel", "--width", "64",
                                                                  "--heighttype", "pixel", "--height", "24"});
    }
    // The window of the main window in uictl's list.
    json mainWindow(const Process& p) {
        json list = uictl(p, "list").reply;
        if (list.is_object() && list.contains("windows"))
            for (const json& w : list["windows"])
                if (w["text"] == "System Monitor") return w;
        return json::object();
    }
    // Where the tray host shows its icons, on the X display: x y width height.
    std::vector<int> trayGeometry() {
        std::string out = run("xdotool search --onlyvisible --class trayer getwindowgeometry --shell 2>/dev/null");
        std::vector<int> g;
        for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
            auto at = out.find(key);
            if (at == std::string::npos) return {};
            g.push_back(std::atoi(out.c_str() + at + std::strlen(key)));
        }
        return g;
    }
    // The program's picture of its tray icon on the display: the PNG's bytes (empty when it gives none).
    std::string trayPicture(const Process& p) {
        std::filesystem::path png = machine_.dir() / "tray.png";
        std::filesystem::remove(png);
        if (uictl(p, "screenshot --tray --out '" + png.string() + "'").code != 0) return {};
        std::ifstream in(png, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Pixels of the error icon's red in a PNG picture; -1 when it cannot be read (or is not read here).
    static int redPixels(const std::string& png) {
#ifdef E2E_READS_PICTURES
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
            return -1;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                n += c.red() >= 160 && c.green() <= 90 && c.blue() <= 90;
            }
        return n;
#else
        (void)png;
        return -1;
#endif
    }

    std::string display_;
    std::string savedPlatform_;
    std::unique_ptr<Process> x_;
};

TEST_F(MonitorOnADesktop, ALateTrayHostGetsTheIconWhoseDoubleClickOpensTheWindow) {
    startBoard();
    auto monitor = startMonitor();
    // No tray yet: the window waits minimised in the task bar.
    ASSERT_TRUE(waitFor([&] { return mainWindow(*monitor).value("iconic", false); }, 20000));
    EXPECT_TRUE(mainWindow(*monitor)["visible"].get<bool>());
    EXPECT_FALSE(trayIcon(*monitor).contains("icon"));

    auto tray = startTray();
    ASSERT_TRUE(waitFor([&] { return trayIcon(*monitor).contains("icon"); }, 10000)) << "no icon after the tray came";
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-normal");
    std::vector<int> g;
    ASSERT_TRUE(waitFor([&] { return !(g = trayGeometry()).empty() && g[2] > 0; }, 10000));
    // Its picture is read from the display: a strip of the tray host's height around the icon.
    std::string normal = trayPicture(*monitor);
    ASSERT_GT(normal.size(), 24u);
    EXPECT_EQ(normal.substr(1, 3), "PNG");
    auto pngSize = [](const std::string& png) {
        auto be32 = [&](std::size_t at) {
            return int(std::uint8_t(png[at])) << 24 | int(std::uint8_t(png[at + 1])) << 16 |
                   int(std::uint8_t(png[at + 2])) << 8 | int(std::uint8_t(png[at + 3]));
        };
        return std::vector<int>{be32(16), be32(20)};
    };
    std::vector<int> size = pngSize(normal);
    EXPECT_GE(size[0], 22);
    EXPECT_LE(size[0], g[2]);
    EXPECT_EQ(size[1], g[3]);
#ifdef E2E_READS_PICTURES
    EXPECT_EQ(redPixels(normal), 0);
#endif

    // A person's double-click on the icon, on the X display, opens the window.
    // trayer puts its one icon, 22 pixels square, at its right end.
    std::string click = "xdotool mousemove --sync " + std::to_string(g[0] + g[2] - 12) + " " +
                        std::to_string(g[1] + g[3] / 2) + " click --repeat 2 --delay 60 1";
    ASSERT_TRUE(waitFor(
        [&] {
            run(click + " 2>/dev/null");
            return waitFor([&] { return !mainWindow(*monitor).value("iconic", true); }, 1000);
        },
        10000));

    // The error icon replaces it, and a tray host that restarts gets it back.
    hwsim("set 12v 10.2");
    auto icon = [&] {
        json t = trayIcon(*monitor);
        return t.contains("icon") ? t["icon"].get<std::string>() : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return icon() == "hwwatch-error"; }, 10000));
    // The host repaints the icon when it likes: the picture changes soon after.
    std::string error;
    EXPECT_TRUE(waitFor([&] { return (error = trayPicture(*monitor)) != normal; }, 5000))
        << "the picture still shows the normal icon";
#ifdef E2E_READS_PICTURES
    // The red monitor, not a badge of another colour: a good part of the icon's square.
    EXPECT_GT(redPixels(error), 22 * 22 / 4);
#endif
    tray.reset();
    tray = startTray();
    ASSERT_TRUE(waitFor([&] { return !(g = trayGeometry()).empty(); }, 10000));
    EXPECT_EQ(icon(), "hwwatch-error");
}
