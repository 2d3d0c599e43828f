// The settings program in its own process against the board simulator, driven through uictl as a
// person would, with the settings store read back from the test.
#include "hwctl.h"

#include "platform/eventlog.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

// Runs the settings program as a child process beside the board simulator, drives its windows
// through uictl and compares what reached the settings store. The fixture gives each test its own
// machine directory, handed to the children in SYSMON_MACHINE and to uictl by --machine, so all of
// them meet on the same store and socket. A test starts the board, then the program, and waits for
// a window before it acts. Input takes effect some time after uictl returns, so states are polled
// rather than read once.
constexpr const char* kSheet = "System Monitor Property";

// Starts a program and returns its process id, or -1 when fork fails. The first argument must be a
// path, because execv does not search PATH. A program that cannot be started shows up later as
// exit code 127.
pid_t Spawn(const std::string& machine, std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so only the child's environment changes and the test process keeps
        // its own.
        setenv("SYSMON_MACHINE", machine.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be flushed a second time.
        _exit(127);
    }
    return pid;
}

// Waits a bounded time for the process to end; -1 when it did not.
int Ended(pid_t pid, int ms = 10000) {
    int status = 0;
    // With the default of 10000 ms this makes 1000 rounds of 10 ms, about ten seconds.
    for (int i = 0; i < ms / 10; ++i) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A death by signal is reported as 128, so a crash differs from the exit codes 0 and 1
        // that tests expect and from the -1 of a timeout. The child is reaped here, so a second
        // call for the same id would run out to -1.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Ends a child politely first and by force after about five seconds. The test for pid <= 0 also
// covers a process that was never started: kill with -1 would signal every process the user may
// signal.
void Stop(pid_t pid) {
    // Only a child still running is signalled: an ended one may already be reaped and its id reused.
    if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
    kill(pid, SIGTERM);
    if (Ended(pid, 5000) == -1) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait needs no time limit; it reaps the child.
        waitpid(pid, nullptr, 0);
    }
}

class HwsetupEndToEnd : public ::testing::Test {
protected:
    // machine_ is constructed before this body runs, so the defaults are written with the test's
    // machine already in place and before any child starts.
    HwsetupEndToEnd() { CZR_Registry().CreateDefaultReg(); }
    // This body runs before the members are destroyed, so the children end while the machine
    // object still exists. The settings programs go first, the simulator they work against last.
    ~HwsetupEndToEnd() override {
        for (pid_t p : setups_) Stop(p);
        Stop(hwsim_);
    }

    // The board simulator on the test's machine, optionally with a scenario fragment.
    void StartBoard(const std::string& scenario = "") {
        std::vector<std::string> args{HWSIM, "serve"};
        if (!scenario.empty()) {
            std::string file = (machine_.dir() / "scenario.json").string();
            // The unnamed stream is closed at the end of this statement, so the scenario is
            // complete on disk before the simulator starts.
            std::ofstream(file) << scenario;
            args.push_back("--scenario");
            args.push_back(file);
        }
        hwsim_ = Spawn(Dir(), args);
        // The socket file is the sign that the simulator is up. The wait is bounded by 500 rounds
        // of 10 ms, about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(machine_.dir() / "hwsim.sock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(machine_.dir() / "hwsim.sock"));
    }
    // Keeps each id for the destructor. Ids of programs that have already ended may stay in the
    // list, because Stop passes over them.
    pid_t StartSetup() {
        pid_t pid = Spawn(Dir(), {HWSETUP});
        setups_.push_back(pid);
        return pid;
    }
    std::string Dir() const { return machine_.dir().string(); }

    // Runs one uictl command through the shell and returns its output as JSON. The arguments are
    // pasted into the command line, so callers put single quotes around values with spaces. The
    // exit code goes to code when the caller asks for it.
    json Ui(pid_t pid, const std::string& args, int* code = nullptr) {
        std::string cmd = std::string(UICTL) + " --json --machine '" + Dir() + "' --pid " + std::to_string(pid) +
                          " --timeout 20000 " + args;
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        std::array<char, 8192> buf{};
        while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
        // pclose returns a wait status, not an exit code, hence the decoding below. If popen
        // failed, the -1 does not count as a normal exit and code becomes -1 too.
        int status = p ? pclose(p) : -1;
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // With false as the last argument a parse error gives a discarded value instead of an
        // exception, which is why Until asks is_object before it reads a field.
        return json::parse(out, nullptr, false);
    }
    // Runs a uictl command that must succeed.
    json Do(pid_t pid, const std::string& args) {
        int code = 0;
        json r = Ui(pid, args, &code);
        // A failed expectation does not end the test here; the message names the command and the
        // reply, which is still returned.
        EXPECT_EQ(code, 0) << args << " -> " << r.dump();
        return r;
    }
    // Input is carried out by the program in its own time: a state is read until it holds or a
    // bounded time has passed, and the last reading is returned either way.
    json Until(pid_t pid, const std::string& target, const std::function<bool(const json&)>& holds) {
        // Stays null when no reading succeeds within the time.
        json w;
        // 200 rounds with 25 ms between them give at least five seconds, plus the time of the
        // uictl runs.
        for (int i = 0; i < 200; ++i) {
            json r = Ui(pid, "get --window '" + std::string(kSheet) + "' " + target);
            // A failed reading, as for a control not yet created, counts as not ready and is tried
            // again.
            if (r.is_object() && r.value("ok", false)) {
                w = r["window"];
                if (holds(w)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return w;
    }
    // Until for a single control of the sheet. It reports no failure when the time runs out, so
    // callers check the returned reading themselves.
    json Control(pid_t pid, int id, const std::function<bool(const json&)>& holds) {
        return Until(pid, "--id " + std::to_string(id), holds);
    }
    // The defaults of this pair are opposite on purpose: a reading without the field is neither
    // enabled nor disabled, so neither wait can succeed on it.
    static bool Enabled(const json& w) { return w.value("enabled", false); }
    static bool Disabled(const json& w) { return !w.value("enabled", true); }
    // A control of a page that is being shown may not exist yet: wait for it first.
    void Shown(pid_t pid, int id) { Do(pid, "wait --window '" + std::string(kSheet) + "' --id " + std::to_string(id)); }
    // A key for the sheet once it takes input again; the press itself must be taken at once.
    void PressWhenUsable(pid_t pid, const std::string& key) {
        SheetUsable(pid);
        Do(pid, "key --window '" + std::string(kSheet) + "' --key " + key);
    }
    // The sheet is disabled while a message box is open over it. The empty target makes Until read
    // the sheet itself instead of a control.
    void SheetUsable(pid_t pid) { EXPECT_TRUE(Enabled(Until(pid, "", Enabled))) << "the sheet stays disabled"; }
    // Chooses a page by its zero-based index and waits until the selection has followed, so the
    // next command does not meet the old page.
    void Tab(pid_t pid, int index) {
        Do(pid, "choose --window '" + std::string(kSheet) + "' --id 12320 --index " + std::to_string(index));
        Until(pid, "--id 12320", [index](const json& w) { return w.value("selection", -1) == index; });
    }
    // Returns once the click is delivered, not when its effect is visible; a test that depends on
    // the effect has to poll for it.
    void Click(pid_t pid, int id) {
        Shown(pid, id);
        Do(pid, "click --window '" + std::string(kSheet) + "' --id " + std::to_string(id));
    }
    // Waits until the control reads exactly the given text, so a following click on OK cannot
    // overtake the typing.
    void Type(pid_t pid, int id, const std::string& text) {
        Shown(pid, id);
        Do(pid, "type --window '" + std::string(kSheet) + "' --id " + std::to_string(id) + " --text '" + text + "'");
        Control(pid, id, [&text](const json& w) { return w.value("text", "") == text; });
    }
    // Collects the visible texts of one window class in the order of the children. The icon of a
    // message box is a STATIC too and would add an entry.
    static std::vector<std::string> Texts(const json& window, const std::string& cls) {
        std::vector<std::string> out;
        for (const json& c : window["children"])
            if (c["class"] == cls && c["visible"].get<bool>() && !c.contains("icon"))
                out.push_back(c["text"]); // texts, not icons
        return out;
    }
    // Reads the store directly, past the program's windows. A value that cannot be read gives
    // "<missing>", which differs from one stored as empty text.
    static std::string Stored(const char* section, const char* name) {
        CZR_Registry reg(section);
        reg.m_strValueName = name;
        return reg.Read() == ERROR_SUCCESS ? std::string(reg.m_szValue) : std::string("<missing>");
    }

    platform::testing::TempMachine machine_;
    // -1 means no simulator was started, which Stop ignores.
    pid_t hwsim_ = -1;
    std::vector<pid_t> setups_;
};

TEST_F(HwsetupEndToEnd, VoltageTicksAndATimeoutAreSavedByOk) {
    StartBoard();
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    // No Tab call is needed: this entry is on the page the sheet opens with.
    Type(pid, 1043, "30");
    Tab(pid, 1);
    // The box is ticked without a click, so this waits for the page to show its loaded settings
    // before anything is changed.
    EXPECT_EQ(Control(pid, 1008, [](const json& w) { return w.value("checked", 0) == 1; })["checked"], 1);
    Click(pid, 1151); // DOUT1
    Click(pid, 1011); // Buzzer
    Click(pid, 1012); // PopupMessage: the text becomes editable
    EXPECT_TRUE(Enabled(Control(pid, 1014, Enabled)));
    Type(pid, 1014, "%s is out of range");
    Click(pid, 1013); // OS Shutdown greys the alarms
    EXPECT_TRUE(Disabled(Control(pid, 1011, Disabled)));
    EXPECT_TRUE(Disabled(Control(pid, 1014, Disabled)));
    Do(pid, "click --window '" + std::string(kSheet) + "' --label OK");
    // The exit is awaited before the store is read, so the save is finished by then.
    EXPECT_EQ(Ended(pid), 0);
    EXPECT_EQ(Stored("WDT", "Timeout"), "30");
    EXPECT_EQ(Stored("VOLT", "DOut1"), "1");
    EXPECT_EQ(Stored("VOLT", "DOut0"), "0");
    // Buzzer, Message and Popedit were greyed by OS Shutdown, yet they keep their values and are
    // saved.
    EXPECT_EQ(Stored("VOLT", "Buzzer"), "1");
    EXPECT_EQ(Stored("VOLT", "Message"), "1");
    EXPECT_EQ(Stored("VOLT", "Shutdown"), "1");
    // The %s is stored as typed and not expanded when saving.
    EXPECT_EQ(Stored("VOLT", "Popedit"), "%s is out of range");
    EXPECT_EQ(Stored("VOLT", "Event"), "1");
}

TEST_F(HwsetupEndToEnd, ATimeoutOfThreeIsCorrectedReportedOnceAndNotSaved) {
    {
        // A known value of 30 makes an unwanted save visible: either the typed 3 or the corrected
        // 5 would replace it.
        CZR_Registry reg("WDT");
        reg.SetRegAccessKey("WDT", 11);
        std::snprintf(reg.m_szValue, sizeof reg.m_szValue, "30");
        ASSERT_EQ(reg.Write(), ERROR_SUCCESS);
    }
    StartBoard();
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    EXPECT_EQ(Control(pid, 1043, [](const json& w) { return w.value("text", "") == "30"; })["text"], "30");
    Type(pid, 1043, "3");
    // The click takes the focus from the entry first: the entry's own check reports, the click is dropped.
    Do(pid, "click --window '" + std::string(kSheet) + "' --label OK");
    json box = Do(pid, "wait --window 'Error Message'")["window"];
    // The second text is a single space, so the box still has two lines.
    EXPECT_EQ(Texts(box, "STATIC"), (std::vector<std::string>{"Please entry an integer between 5 and 255", " "}));
    Do(pid, "click --window 'Error Message' --label OK");
    SheetUsable(pid);
    // The typed 3 has been replaced by the lower limit 5, and the focus is back on the entry.
    EXPECT_EQ(Control(pid, 1043, [](const json& w) { return w.value("focused", false); })["text"], "5");
    int code = 0;
    // Ui instead of Do, because this command is expected to fail: the box must not exist.
    Ui(pid, "get --window 'Error Message'", &code);
    EXPECT_NE(code, 0) << "a second box came up";
    EXPECT_EQ(Stored("WDT", "Timeout"), "30");
    // The entry now shows 5 while 30 is stored, which counts as a change, so Cancel asks before it
    // closes.
    Do(pid, "click --window '" + std::string(kSheet) + "' --label Cancel");
    Do(pid, "wait --window 'Confirmation Message'");
    Do(pid, "click --window 'Confirmation Message' --label No");
    EXPECT_EQ(Ended(pid), 0);
    EXPECT_EQ(Stored("WDT", "Timeout"), "30");
}

TEST_F(HwsetupEndToEnd, AnInvalidPortKeepsThePageWithTheFrameworksMessage) {
    StartBoard();
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    Tab(pid, 10);
    Click(pid, 1084); // Enable
    Type(pid, 1001, "0");
    // Sent directly and not through Tab, which would wait its full time for a selection that never
    // becomes 11.
    Do(pid, "choose --window '" + std::string(kSheet) + "' --id 12320 --index 11"); // refused by the page
    // This box carries the program's name as its title, unlike the "Error Message" boxes of the
    // other checks.
    json box = Do(pid, "wait --window hwsetup")["window"];
    EXPECT_EQ(Texts(box, "STATIC"), (std::vector<std::string>{"Please enter an integer between 1 and 65535."}));
    Do(pid, "click --window hwsetup --label OK");
    SheetUsable(pid);
    // The predicate accepts any reading, so the first successful one is used: page 10 is still
    // selected.
    EXPECT_EQ(Control(pid, 12320, [](const json&) { return true; })["selection"], 10);
    EXPECT_TRUE(Control(pid, 1001, [](const json& w) { return w.value("focused", false); })["focused"].get<bool>());
    Type(pid, 1001, "9000");
    // Enter acts as OK here: the program ends and the entries are saved.
    PressWhenUsable(pid, "enter");
    EXPECT_EQ(Ended(pid), 0);
    EXPECT_EQ(Stored("NETRAS", "Flag"), "1");
    EXPECT_EQ(Stored("NETRAS", "Port"), "9000");
}

// A computer with one network card: the Remote RAS page offers "[Auto]" and selects it for the stored
// 0.0.0.0, so merely looking at the page changes nothing and Cancel asks nothing.
TEST_F(HwsetupEndToEnd, OneCardOffersAutoAndLookingAtThePageChangesNothing) {
    // Written before either process starts, so both run with these addresses. The loopback address
    // is not listed, which leaves two rows: "[Auto]" and 192.0.2.7.
    machine_.writeSettings(platform::MachineSettings::defaultText() +
                           "ui.backend = headless\nnet.addresses = 127.0.0.1, 192.0.2.7\n");
    StartBoard();
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    Tab(pid, 10);
    Shown(pid, 1000);
    json list = Control(pid, 1000, [](const json& w) { return w.value("items", json::array()).size() == 2; });
    EXPECT_EQ(list["items"], json::parse(R"(["[Auto]", "192.0.2.7"])")) << list.dump();
    EXPECT_EQ(list["selection"], 0);
    Do(pid, "click --window '" + std::string(kSheet) + "' --label Cancel");
    // A question would keep the program running, and Ended would give -1 after about ten seconds.
    EXPECT_EQ(Ended(pid), 0) << "Cancel asked a question";
    EXPECT_EQ(Stored("NETRAS", "Interface"), "0.0.0.0");
}

TEST_F(HwsetupEndToEnd, ASecondCopyIsRefusedAndTheFirstCarriesOn) {
    StartBoard();
    pid_t first = StartSetup();
    Do(first, "wait --window '" + std::string(kSheet) + "'");
    pid_t second = StartSetup();
    json box = Do(second, "wait --window 'Error Message'")["window"];
    EXPECT_EQ(Texts(box, "STATIC"), (std::vector<std::string>{"System monitor property has started.",
                                                              "Terminate the system monitor property in starting."}));
    EXPECT_EQ(Texts(box, "BUTTON"), (std::vector<std::string>{"OK"}));
    Do(second, "click --window 'Error Message' --label OK");
    // Exit code 1 tells a refused start from a normal end, which gives 0.
    EXPECT_EQ(Ended(second), 1); // ended at start-up
    // The first program must still answer after the second has gone.
    EXPECT_TRUE(Do(first, "get --window '" + std::string(kSheet) + "'")["ok"].get<bool>());
    Do(first, "click --window '" + std::string(kSheet) + "' --label Cancel");
    EXPECT_EQ(Ended(first), 0);
}

TEST_F(HwsetupEndToEnd, CancelAfterAChangeAsksAndNoLeavesTheStoreAlone) {
    StartBoard();
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    Tab(pid, 4);
    Click(pid, 1045); // Remote Reset off
    // Closing the window leads to the same question as the Cancel button.
    Do(pid, "close --window '" + std::string(kSheet) + "'");
    json box = Do(pid, "wait --window 'Confirmation Message'")["window"];
    EXPECT_EQ(Texts(box, "BUTTON"), (std::vector<std::string>{"Yes", "No", "Cancel"}));
    Do(pid, "click --window 'Confirmation Message' --label No");
    EXPECT_EQ(Ended(pid), 0);
    // The click had unticked the box, so a save would have stored "0".
    EXPECT_EQ(Stored("MISC", "Flag"), "1");
}

TEST_F(HwsetupEndToEnd, WithoutAMirrorControllerTheMirrorPageIsGreyedAndMonitoringOff) {
    StartBoard(R"({"mirror": {"present": false}})");
    pid_t pid = StartSetup();
    Do(pid, "wait --window '" + std::string(kSheet) + "'");
    // Checked before the page is opened, so that the "0" found below is known to come from opening
    // it.
    ASSERT_EQ(Stored("MIRROR", "Flag"), "1");
    Tab(pid, 9);
    EXPECT_TRUE(Disabled(Control(pid, 1065, Disabled)));
    EXPECT_TRUE(Disabled(Control(pid, 1072, Disabled)));
    // Read while the program still runs: the "0" is stored without OK.
    EXPECT_EQ(Stored("MIRROR", "Flag"), "0");
    Do(pid, "click --window '" + std::string(kSheet) + "' --label Cancel");
    EXPECT_EQ(Ended(pid), 0); // the forced "0" is no change of the page
}

TEST_F(HwsetupEndToEnd, AMissingDriverIsReportedAndTheSheetNeverShown) {
    StartBoard(R"({"driver": {"present": false}})");
    {
        CZR_Registry reg("RETRY");
        reg.SetRegAccessKey("RETRY", 20);
        std::snprintf(reg.m_szValue, sizeof reg.m_szValue, "1");
        reg.Write();
        reg.SetRegAccessKey("RETRY", 21);
        std::snprintf(reg.m_szValue, sizeof reg.m_szValue, "20");
        reg.Write();
    }
    pid_t pid = StartSetup();
    json box = Do(pid, "wait --window 'Error Message'")["window"];
    EXPECT_EQ(Texts(box, "STATIC"), (std::vector<std::string>{"The system monitor driver not found.", "Install the latest driver."}));
    int code = 0;
    // The box is still open at this point, so the sheet has not been created behind it either.
    Ui(pid, "get --window '" + std::string(kSheet) + "'", &code);
    EXPECT_NE(code, 0);
    Do(pid, "click --window 'Error Message' --label OK");
    EXPECT_EQ(Ended(pid), 1); // ended at start-up
}

// A damaged, empty or foreign settings store is told in a box before anything is written, and
// the sheet that follows leaves the file as it was, also on OK.
TEST_F(HwsetupEndToEnd, AStoreThatCannotBeUsedIsToldBeforeAnythingIsWrittenAndLeftAlone) {
    StartBoard();
    std::filesystem::path file = machine_.dir() / "registry.db";
    DeregisterEventSource(RegisterEventSourceA(nullptr, "Test")); // a database of another kind to copy
    platform::releaseEventLog();                                  // the file alone then holds its tables
    // Each entry makes a different unusable file at the same path; all must lead to the same
    // message and leave their bytes alone.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"random bytes", [&] { std::ofstream(file, std::ios::binary) << std::string(8192, '\x5a'); }},
        {"empty file", [&] { std::ofstream(file, std::ios::binary).flush(); }},
        {"another program's database", [&] { std::filesystem::copy_file(machine_.dir() / "eventlog.db", file); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // The test process has used the store itself, so it lets go before the file is replaced.
        platform::releaseRegistry();
        // The "-wal" and "-shm" companions of an SQLite database belong to the old file and must
        // not be applied to the new one. Removing the file also matters to copy_file, which fails
        // when its target exists.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        make();
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration.
        std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pid_t pid = StartSetup();
        json box = Do(pid, "wait --window 'Error Message'")["window"];
        EXPECT_EQ(Texts(box, "STATIC"),
                  (std::vector<std::string>{"The settings store cannot be used; no setting will be saved.",
                                            "The structure of one of the files containing registry data is corrupt (1015)"}));
        Do(pid, "click --window 'Error Message' --label OK");
        Do(pid, "wait --window '" + std::string(kSheet) + "'");
        PressWhenUsable(pid, "enter");
        EXPECT_EQ(Ended(pid), 0);
        std::ifstream after(file, std::ios::binary);
        // Compares the whole content byte for byte after OK, so even a repair of the file would
        // fail the test.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
    }
}

} // namespace
