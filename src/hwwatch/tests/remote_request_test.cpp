// The main window's handler of remote requests: outputs, the switches, and the power actions of
// both platform families, with the answers the Remote RAS server expects.
#include "remote_request_machine.h"

#include "platform/eventlog.h"
#include "platform/security.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Sends words and values to OnRemoteRequest and compares the answer with what reached the
// recording driver, the power records and the request log. Words 15 to 18 are outputs, 19 is the
// LED and 21 is a power request, whose low byte picks the action and whose high byte forces it
// when it is 1. RequestMachine opens the driver, permits outputs, LED and reset, and sets both
// power limits to 0, so a test changes just the switches it is about. Calls and power records pile
// up within a test, hence the clearing and the counts taken beforehand. Derived fixtures pass
// other machine settings through the inherited constructor.
extern char** environ;

using namespace request_test;

namespace {

class RemoteRequestTest : public ::testing::Test, public RequestMachine {
protected:
    using RequestMachine::RequestMachine;
    int Ask(WPARAM word, LPARAM value) {
        return request_.OnRemoteRequest(word, value, &io_, inet_addr("192.168.0.5"));
    }
};

// The driver gets two bytes, the output number and the level. The number is the word less 14, so
// word 15 with value 1 must arrive as {1, 1} and word 18 as {4, 1}.
TEST_F(RemoteRequestTest, OutputWordsSwitchTheirOutputWhenDOutIsOn) {
    struct Case {
        WPARAM word;
        LPARAM value;
    } cases[] = {{15, 1}, {16, 1}, {17, 0}, {18, 1}, {16, 0}};
    for (const Case& c : cases) {
        // Drops the previous case's call, so that the count of one below belongs to this word
        // alone.
        device_.clear();
        EXPECT_EQ(Ask(c.word, c.value), REMOTE_REQUEST_DONE) << c.word;
        auto calls = device_.calls();
        ASSERT_EQ(calls.size(), 1u) << c.word;
        EXPECT_EQ(calls[0].code, kSetDOut);
        EXPECT_EQ(calls[0].request, (std::vector<BYTE>{static_cast<BYTE>(c.word - 14), static_cast<BYTE>(c.value)}));
    }
}

TEST_F(RemoteRequestTest, OutputFailuresAndTheOffSwitch) {
    // A level other than 0 or 1 is refused before the driver is asked.
    EXPECT_EQ(Ask(15, 2), REMOTE_REQUEST_FAILED);
    // LPARAM is signed, so a check for values above 1 alone would let -1 through.
    EXPECT_EQ(Ask(15, -1), REMOTE_REQUEST_FAILED);
    EXPECT_TRUE(device_.calls().empty());
    // The driver refusing the request.
    device_.queue(kSetDOut, {ERROR_GEN_FAILURE, {}});
    EXPECT_EQ(Ask(17, 1), REMOTE_REQUEST_FAILED);
    // No driver: the main window's object without a handle, or none at all.
    io_.CloseDrvHandle();
    // The device has to be gone before the handle is asked for again; otherwise GetDrvHandle would
    // find it and the request would go through.
    device_.removeDevice("Hwsentry");
    io_.GetDrvHandle();
    EXPECT_EQ(Ask(16, 1), REMOTE_REQUEST_FAILED);
    EXPECT_EQ(request_.OnRemoteRequest(16, 1, nullptr, 0), REMOTE_REQUEST_FAILED);
    // Switched off: not permitted, whatever the value, and nothing is sent. Anything but "1" is off.
    device_.addDevice("Hwsentry");
    io_.GetDrvHandle();
    // Forgets the calls made so far, including the one the driver refused, so that the empty list
    // after the loop speaks for the switched-off requests only.
    device_.clear();
    // "11" begins with the permitted "1", so it fails a check that looks at the first character
    // only.
    for (const char* off : {"0", "", "yes", "11"}) {
        SetSetting("NETRAS", NETRAS_DOUT, off);
        EXPECT_EQ(Ask(18, 1), REMOTE_REQUEST_NOT_PERMITTED) << off;
    }
    EXPECT_TRUE(device_.calls().empty());
}

TEST_F(RemoteRequestTest, LedSpareAndOtherWordsAreRefused) {
    EXPECT_EQ(Ask(19, 1), REMOTE_REQUEST_FAILED); // the LED cannot be switched remotely
    // The same word now gets a different answer: the switch decides before the general refusal,
    // and the server can tell "not permitted" from "failed".
    SetSetting("NETRAS", NETRAS_LED, "0");
    EXPECT_EQ(Ask(19, 1), REMOTE_REQUEST_NOT_PERMITTED);
    EXPECT_EQ(Ask(20, 1), REMOTE_REQUEST_FAILED);
    // 14 and 22 lie just outside the words in use, 15 to 21; ~0 is the largest WPARAM and catches
    // arithmetic on the word that wraps or is cut short.
    for (WPARAM word : {WPARAM{0}, WPARAM{14}, WPARAM{22}, WPARAM{51}, ~WPARAM{0}})
        EXPECT_EQ(Ask(word, 1), REMOTE_REQUEST_FAILED) << word;
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_TRUE(platform::powerRecords().empty());
}

// Splitting the code: 0x0102 has low byte 2, reboot, and high byte 1, forced, so EWX_REBOOT |
// EWX_FORCE is expected. 0xFF02 has the same action, but its high byte is not 1, so the force flag
// stays off.
TEST_F(RemoteRequestTest, PowerRequestsOnTheNtFamilyEnableThePrivilegeAndPassTheFlags) {
    struct Case {
        WORD code;
        UINT flags;
        const char* logged;
    } cases[] = {
        {0x0001, EWX_SHUTDOWN, "request:SHUTDOWN"},
        {0x0102, EWX_REBOOT | EWX_FORCE, "request:FORCE REBOOT"},
        {0x0203, EWX_LOGOFF, "request:LOGOFF"}, // a high byte other than 1 is not forced
        {0x0104, EWX_POWEROFF | EWX_FORCE, "request:FORCE POWEROFF"},
        {0xFF02, EWX_REBOOT, "request:REBOOT"},
    };
    for (const Case& c : cases) {
        // Without the reset the privilege enabled by an earlier case would satisfy the checks
        // below, and the list of requests would grow past one.
        platform::resetPrivileges();
        EXPECT_EQ(Ask(21, c.code), REMOTE_REQUEST_DONE) << c.code;
        auto records = platform::powerRecords();
        ASSERT_FALSE(records.empty());
        // Records are not cleared between cases, so the newest one is this case's; the total is
        // compared with the table's size after the loop.
        EXPECT_EQ(records.back().flags, c.flags) << c.code;
        EXPECT_EQ(records.back().reason, 0u);
        EXPECT_TRUE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
        auto asked = platform::privilegeRequests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].name, SE_SHUTDOWN_NAME);
        EXPECT_EQ(asked[0].attributes, SE_PRIVILEGE_ENABLED);
        std::string log = ReadLog();
        // The newest entry stands first in the log, so the text up to the first line end is this
        // case's entry.
        std::string first = log.substr(0, log.find("\r\n"));
        EXPECT_NE(first.find("  from:192.168.0.5  "), std::string::npos) << first;
        // The expected text starts at "request:", so an entry reading "request:FORCE REBOOT" does
        // not pass for "request:REBOOT".
        EXPECT_TRUE(first.ends_with(c.logged)) << first;
    }
    EXPECT_EQ(platform::powerRecords().size(), std::size(cases));
    // Power requests go to the request log only, not to the system event log.
    EXPECT_TRUE(platform::readEventLog().empty());
}

TEST_F(RemoteRequestTest, UnknownActionIsLoggedAndFails) {
    EXPECT_EQ(request_.PowerAction(0x0005), REMOTE_POWER_UNKNOWN);
    // Low byte 0 with the force byte set: forcing does not turn a missing action into a known one.
    EXPECT_EQ(request_.PowerAction(0x0100), REMOTE_POWER_UNKNOWN);
    EXPECT_EQ(Ask(21, 0x0005), REMOTE_REQUEST_FAILED);
    EXPECT_EQ(Ask(21, 0x0105), REMOTE_REQUEST_FAILED);
    std::string log = ReadLog();
    // This entry comes from 0x0105 and the plain one from 0x0005; unlike a request without a
    // station, an unknown action does leave a line.
    EXPECT_NE(log.find("  request:FORCE ???\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  request:???\r\n"), std::string::npos) << log;
    EXPECT_TRUE(platform::powerRecords().empty());
    EXPECT_TRUE(platform::privilegeRequests().empty()) << "nothing is asked of the token for an unknown action";
}

// Only the wait per station is at work here, because the fixture leaves the limit for all stations
// at 0. Time is virtual, so the waits are exact and cost nothing.
TEST_F(RemoteRequestTest, PowerRequestsAreLimitedPerStation) {
    platform::VirtualClock& clock = machine_.useVirtualClock();
    auto askFrom = [this](const char* station) {
        return request_.OnRemoteRequest(21, 0x0003, &io_, inet_addr(station));
    };
    struct Case {
        const char* interval; // "NETRAS" "PowerInterval"; nullptr: the default
        DWORD ms;             // the smallest wait after which the station's next request passes
    } cases[] = {{nullptr, 10000}, {"2", 2000}, {"junk", 10000}};
    for (const Case& c : cases) {
        if (c.interval) SetSetting("NETRAS", NETRAS_POWER_INTERVAL, c.interval);
        else {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\NETRAS", 0, KEY_WRITE, &key), ERROR_SUCCESS);
            // The fixture stored "0", which means no wait; the value must be deleted, not emptied,
            // for the default to be what is tested.
            EXPECT_EQ(RegDeleteValueA(key, "PowerInterval"), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        clock.advance(60000); // every station's turn has come
        std::size_t before = platform::powerRecords().size();
        EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_DONE) << c.ms;
        EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_BUSY) << c.ms;
        EXPECT_EQ(askFrom("192.168.0.6"), REMOTE_REQUEST_DONE) << "another station has a turn of its own";
        // Stops one millisecond short of the wait. With "2" the station is refused at 1999 ms and
        // passes at 2000 ms, which also shows that a refused request does not start the wait anew.
        clock.advance(c.ms - 1);
        EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_BUSY) << c.ms;
        clock.advance(1);
        EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_DONE) << c.ms;
        // Refused requests are neither logged nor carried out.
        EXPECT_EQ(platform::powerRecords().size(), before + 3) << c.ms;
    }
    SetSetting("NETRAS", NETRAS_POWER_INTERVAL, "0");
    EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_DONE);
    EXPECT_EQ(askFrom("192.168.0.5"), REMOTE_REQUEST_DONE);
}

TEST_F(RemoteRequestTest, PowerRequestsAreLimitedForAllStationsTogether) {
    platform::VirtualClock& clock = machine_.useVirtualClock();
    // A wait of 10 seconds per station stays on, yet does not disturb the counts: each of the 20
    // stations asks once per case, and the cases are 61 seconds apart. It matters for the sliding
    // window at the end.
    SetSetting("NETRAS", NETRAS_POWER_INTERVAL, "10");
    auto askFrom = [this](int station) {
        std::string address = "10.0.0." + std::to_string(station);
        return request_.OnRemoteRequest(21, 0x0003, &io_, inet_addr(address.c_str()));
    };
    struct Case {
        const char* limit; // "NETRAS" "PowerLimit"; nullptr: the default
        int carried;       // of 20 stations' requests within a second
    } cases[] = {
        {nullptr, NETRAS_POWER_LIMIT_DEFAULT}, {"2", 2}, {"junk", NETRAS_POWER_LIMIT_DEFAULT}, {"0", 20}};
    for (const Case& c : cases) {
        if (c.limit)
            SetSetting("NETRAS", NETRAS_POWER_LIMIT, c.limit);
        else {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\NETRAS", 0, KEY_WRITE, &key),
                      ERROR_SUCCESS);
            EXPECT_EQ(RegDeleteValueA(key, "PowerLimit"), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        clock.advance(61000); // the last minute's requests are past
        std::size_t before = platform::powerRecords().size();
        int done = 0;
        // The clock stands still during the loop, so the 20 requests fall into one window; each
        // comparison adds 1 or 0.
        for (int i = 1; i <= 20; ++i)
            done += askFrom(i) == REMOTE_REQUEST_DONE;
        EXPECT_EQ(done, c.carried) << (c.limit ? c.limit : "default");
        EXPECT_EQ(platform::powerRecords().size(), before + static_cast<std::size_t>(c.carried));
    }
    // The window slides: a minute after the first of them another station's request passes, and
    // a station refused for all of them was not charged a turn of its own.
    SetSetting("NETRAS", NETRAS_POWER_LIMIT, "2");
    clock.advance(61000);
    EXPECT_EQ(askFrom(1), REMOTE_REQUEST_DONE);
    clock.advance(30000);
    EXPECT_EQ(askFrom(2), REMOTE_REQUEST_DONE);
    // Counting from station 1's request at 0 ms, station 2 passes at 30000 and fills the limit of
    // 2. Station 3 is refused at 30000 and at 59999, and passes at 60000, when the first request
    // leaves the window. Had the refusal at 59999 counted as its turn, it would have to wait 10
    // seconds more.
    EXPECT_EQ(askFrom(3), REMOTE_REQUEST_BUSY);
    clock.advance(29999);
    EXPECT_EQ(askFrom(3), REMOTE_REQUEST_BUSY);
    clock.advance(1);
    EXPECT_EQ(askFrom(3), REMOTE_REQUEST_DONE) << "refused before, yet no wait of its own";
    // The window now holds the requests of stations 2 and 3, so it is full again.
    EXPECT_EQ(askFrom(4), REMOTE_REQUEST_BUSY);
}

TEST_F(RemoteRequestTest, ResetOffRefusesAndNoLogLeavesTheLogAlone) {
    SetSetting("NETRAS", NETRAS_RESET, "0");
    EXPECT_EQ(Ask(21, 0x0102), REMOTE_REQUEST_NOT_PERMITTED);
    // The switch is checked before logging, so a request that is not permitted does not even
    // create the log.
    EXPECT_FALSE(std::filesystem::exists(log_));
    EXPECT_TRUE(platform::powerRecords().empty());

    SetSetting("NETRAS", NETRAS_RESET, "1");
    SetSetting("NETRAS", NETRAS_NOLOG, "1");
    // Turning the log off does not hold back the action; both this request and the next one appear
    // in the power records.
    EXPECT_EQ(Ask(21, 0x0001), REMOTE_REQUEST_DONE);
    EXPECT_FALSE(std::filesystem::exists(log_));
    WriteLog("old\r\n");
    EXPECT_EQ(Ask(21, 0x0002), REMOTE_REQUEST_DONE);
    EXPECT_EQ(ReadLog(), "old\r\n");
    EXPECT_EQ(platform::powerRecords().size(), 2u);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(RemoteRequestTest, PowerRequestWithoutAStationIsRefusedUnlogged) {
    // A station address of 0 means the sender is unknown; the refusal comes before the log is
    // written.
    EXPECT_EQ(request_.OnRemoteRequest(21, 0x0001, &io_, 0), REMOTE_REQUEST_FAILED);
    EXPECT_FALSE(std::filesystem::exists(log_));
    EXPECT_TRUE(platform::powerRecords().empty());
    EXPECT_EQ(request_.OnRemoteRequest(15, 1, &io_, 0), REMOTE_REQUEST_DONE) << "outputs do not depend on it";
}

// The machine's token holds SeChangeNotifyPrivilege only, so the shutdown privilege cannot be
// enabled.
class WithoutShutdownPrivilege : public RemoteRequestTest {
protected:
    WithoutShutdownPrivilege() : RemoteRequestTest("security.privileges = SeChangeNotifyPrivilege\n") {}
};

TEST_F(WithoutShutdownPrivilege, StoppingTheSystemFailsButLoggingOffDoesNot) {
    // PowerAction hands back the system error itself, while OnRemoteRequest reduces it to
    // REMOTE_REQUEST_FAILED for the server.
    EXPECT_EQ(request_.PowerAction(0x0001), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_EQ(Ask(21, 0x0102), REMOTE_REQUEST_FAILED);
    EXPECT_TRUE(ReadLog().ends_with("request:FORCE REBOOT\r\n")) << "the request is logged before it is tried";
    EXPECT_FALSE(platform::privilegeEnabled(SE_SHUTDOWN_NAME));
    EXPECT_TRUE(platform::powerRecords().empty());
    // On the NT family a logoff asks for the privilege too, as the table of power requests shows,
    // but it must go ahead without it.
    EXPECT_EQ(Ask(21, 0x0003), REMOTE_REQUEST_DONE);
    ASSERT_EQ(platform::powerRecords().size(), 1u);
    EXPECT_EQ(platform::powerRecords()[0].action, "logoff");
}

// The 95 family: no privileges; a forced request ends every shell first.
class Family95 : public RemoteRequestTest {
protected:
    Family95() : RemoteRequestTest("os.platform = 1\nos.major = 4\nos.minor = 10\n") {}
    // waitpid with WNOHANG returns 0 only for a child that still runs. One already collected by
    // Terminated gives -1 and is not signalled, as its pid may belong to another process by then.
    // The second waitpid collects the killed child, so no zombie stays.
    ~Family95() override {
        for (pid_t pid : shells_)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }
    // A copy of sleep(1) under the given name, started as a child (so it is on the machine).
    pid_t StartProgram(const std::string& name) {
        auto exe = machine_.dir() / name;
        // The file's name becomes the program's name, which is what the handler goes by. copy_file
        // fails on an existing target, hence the check.
        if (!std::filesystem::exists(exe)) std::filesystem::copy_file("/bin/sleep", exe);
        // argv needs writable characters, so both texts are local strings; they have to live only
        // until posix_spawn returns. 30 seconds outlasts the waits in Terminated.
        std::string path = exe.string(), seconds = "30";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns the error number instead of setting errno.
        int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
        EXPECT_EQ(error, 0) << name;
        if (error != 0) return -1; // never 0: kill and waitpid would take it for the process group
        shells_.push_back(pid);
        return pid;
    }
    // Whether the child was killed, waiting a bounded time; false while it still runs.
    static bool Terminated(pid_t pid) {
        if (pid <= 0) return false;
        int status = 0;
        // At most 200 rounds of 5 ms, about a second. A child that lives on costs the whole wait,
        // which gives a late kill time to show.
        for (int i = 0; i < 200; ++i) {
            // A match collects the child, so asking again about the same pid would return false;
            // ask once for each child expected to die. A child that ended by itself also counts as
            // not killed.
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status);
            ::usleep(5000);
        }
        return false;
    }
    // Holds only pids that were really started, so the destructor does not meet the -1 of a failed
    // start.
    std::vector<pid_t> shells_;
};

// Two spellings of the name show that case is ignored and that the search goes on past the first
// match; notexplorer.exe shows that the whole name must match, not just its end.
TEST_F(Family95, ForcedRequestsTerminateEveryExplorerFirst) {
    pid_t shell1 = StartProgram("explorer.exe");
    pid_t shell2 = StartProgram("EXPLORER.EXE");
    pid_t other = StartProgram("notexplorer.exe");
    ASSERT_EQ(shells_.size(), 3u);
    EXPECT_EQ(Ask(21, 0x0002), REMOTE_REQUEST_DONE); // not forced: the shell stays
    // Must come before the forced request: it proves that the shell outlived the plain reboot, so
    // its later end is due to the force byte.
    EXPECT_FALSE(Terminated(shell1));
    EXPECT_EQ(Ask(21, 0x0102), REMOTE_REQUEST_DONE);
    EXPECT_TRUE(Terminated(shell1));
    EXPECT_TRUE(Terminated(shell2));
    EXPECT_FALSE(Terminated(other));
    auto records = platform::powerRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flags, EWX_REBOOT);
    EXPECT_EQ(records[1].flags, EWX_REBOOT | EWX_FORCE);
    EXPECT_TRUE(platform::privilegeRequests().empty()) << "the 95 family has no privileges to enable";
}

} // namespace
