/*
 * Tests ExitWindowsEx and Beep against a temporary machine. Each call is judged by its return
 * value and last error and by the records it leaves, and in some tests by what a fake board
 * simulator received over a local socket. Most tests first build a TempMachine and, where shutting
 * down needs it, enable the shutdown privilege through the real token functions. A virtual clock
 * makes times and durations exact without waiting.
 */
#include "platform/frame.h"
#include "platform/security.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::testing::TempMachine;
namespace fs = std::filesystem;

// Goes through the same three calls a program would make. The ASSERT macros return from this
// helper only, so the test itself carries on after a failure here.
void setShutdownPrivilege(bool on) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid));
    tp.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
    // TRUE does not prove the privilege was held, since the call also succeeds with
    // ERROR_NOT_ALL_ASSIGNED. The tests rely on the default administrator's token, which holds it.
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    CloseHandle(token);
}

// A board simulator that answers the first Notify frame with `error` and keeps what it was sent.
class FakeSimulator {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns. With answer false the frame is read and the connection closed without a
    // reply.
    explicit FakeSimulator(std::uint32_t error, bool answer = true) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = platform::deviceSocketPath().string();
        // Copies the terminating null too; path and null together must fit in sun_path.
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        thread_ = std::thread([this, error, answer] {
            pollfd p{fd_, POLLIN, 0};
            // Gives up after five seconds, so that the join in the destructor or in received ends
            // even when nobody connects.
            if (::poll(&p, 1, 5000) != 1) return;
            int c = ::accept(fd_, nullptr, nullptr);
            platform::frame::Frame f;
            if (platform::frame::readFrame(c, f) == platform::frame::Status::Ok) {
                // Written by the thread without a lock; received reads these fields only after
                // joining it.
                type_ = f.type;
                text_ = platform::frame::text(f);
                if (answer)
                    platform::frame::writeFrame(c, platform::frame::makeError(platform::frame::Type::NotifyReply, error));
            }
            ::close(c);
        });
    }
    ~FakeSimulator() {
        // The thread polls fd_ and writes to members, so it has to end before the socket is
        // closed. The socket file stays behind, and a test that builds a second simulator removes
        // it first because bind fails on an existing path.
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    // What the simulator received; waits for the exchange to end.
    nlohmann::json received() {
        if (thread_.joinable()) thread_.join();
        EXPECT_EQ(type_, platform::frame::Type::Notify);
        // Parsing with exceptions off turns bad text into a discarded value, so a test fails on
        // its comparisons instead of being thrown out of.
        return nlohmann::json::parse(text_, nullptr, false);
    }

private:
    int fd_ = -1;
    std::thread thread_;
    // Starts as something other than Notify, so received reports a failure when no frame ever
    // arrived.
    platform::frame::Type type_ = platform::frame::Type::Open;
    std::string text_;
};

TEST(ExitWindowsEx, WithoutTheShutdownPrivilegeNothingIsRequested) {
    TempMachine machine;
    for (UINT flags : {EWX_SHUTDOWN, EWX_REBOOT, EWX_POWEROFF, EWX_SHUTDOWN | EWX_FORCE}) {
        // Clears the previous round's error, so the code checked below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(ExitWindowsEx(flags, 0)) << flags;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD)) << flags;
    }
    EXPECT_TRUE(platform::powerRecords().empty());
    // Ending one's own session needs no privilege.
    EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
    ASSERT_EQ(platform::powerRecords().size(), 1u);
    EXPECT_EQ(platform::powerRecords()[0].action, "logoff");
}

TEST(ExitWindowsEx, RecordsEachRequestWithItsActionAndForce) {
    TempMachine machine;
    platform::VirtualClock& vclock = machine.useVirtualClock();
    setShutdownPrivilege(true);
    // The fifth case sets two actions at once and expects poweroff to win over shutdown.
    // EWX_LOGOFF is 0, so the last case passes the force bit alone.
    struct Case {
        UINT flags;
        const char* action;
        bool force;
    } cases[] = {
        {EWX_SHUTDOWN, "shutdown", false},
        {EWX_SHUTDOWN | EWX_FORCE, "shutdown", true},
        {EWX_REBOOT | EWX_FORCE, "reboot", true},
        {EWX_POWEROFF, "poweroff", false},
        {EWX_SHUTDOWN | EWX_POWEROFF, "poweroff", false},
        {EWX_LOGOFF | EWX_FORCE, "logoff", true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ExitWindowsEx(c.flags, 0x80020003u)) << c.flags;
        // One second between requests gives each record its own tick: 0 for the first, 5000 for
        // the sixth.
        vclock.advance(1000);
    }
    auto records = platform::powerRecords();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].action, cases[i].action) << i;
        EXPECT_EQ(records[i].force, cases[i].force) << i;
        EXPECT_EQ(records[i].flags, cases[i].flags) << i;
        EXPECT_EQ(records[i].reason, 0x80020003u);
        EXPECT_EQ(records[i].tick, static_cast<long long>(i) * 1000);
        EXPECT_EQ(records[i].pid, static_cast<int>(::getpid()));
        // The name of the test executable itself; renaming that target breaks this line.
        EXPECT_EQ(records[i].program, "win32_security_tests");
        EXPECT_FALSE(records[i].host);
    }
    EXPECT_EQ(records[0].time, "2026-01-01 12:00:00.000");
    EXPECT_EQ(records[1].time, "2026-01-01 12:00:01.000");
}

TEST(ExitWindowsEx, TheJournalRotatesAtItsLimitAndKeepsTheNewest) {
    TempMachine machine;
    // Small enough that 200 requests overflow it, which forces the journal to rotate.
    machine.writeSettings("journal.max_size = 2000\n");
    platform::VirtualClock& vclock = machine.useVirtualClock();
    setShutdownPrivilege(true);
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i) {
        // The request's number serves as its reason, so a lost or reordered record shows up below
        // as a break in the sequence.
        ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, static_cast<DWORD>(i)));
        vclock.advance(1);
    }
    fs::path journal = machine.dir() / platform::powerJournalName();
    fs::path rotated = journal.string() + ".1";
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_LT(fs::file_size(journal), 2000u);
    EXPECT_LT(fs::file_size(rotated), 2000u + 400u); // the limit plus the line that reached it
    auto records = platform::powerRecords();
    ASSERT_FALSE(records.empty());
    // Rotation has discarded the oldest requests, so fewer than 200 are left.
    EXPECT_LT(records.size(), static_cast<std::size_t>(kRequests));
    std::ifstream current(journal);
    std::size_t currentLines = 0;
    for (std::string line; std::getline(current, line);) ++currentLines;
    EXPECT_GT(records.size(), currentLines); // the rotated file is read too
    // Both files read as one journal, oldest first, without a gap, ending with the newest request.
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].reason, records[i - 1].reason + 1) << i;
    // Numbers start at 0, so the newest is 199.
    EXPECT_EQ(records.back().reason, static_cast<DWORD>(kRequests - 1));
}

TEST(ExitWindowsEx, UnknownFlagsAreInvalid) {
    TempMachine machine;
    // With the privilege enabled, the failure below can only be about the flags.
    setShutdownPrivilege(true);
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN | 0x100, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(platform::powerRecords().empty());
}

TEST(ExitWindowsEx, The95FamilyNeedsNoPrivilege) {
    TempMachine machine("os.platform = 1\nos.major = 4\nos.minor = 10\n");
    // No privilege is set up here: OpenProcessToken fails on this family, so the helper could not
    // be used.
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    ASSERT_EQ(platform::powerRecords().size(), 1u);
}

TEST(ExitWindowsEx, TheHostActsOnlyWhenTheMachineSaysSo) {
    TempMachine machine;
    setShutdownPrivilege(true);
    // The configured command creates this file, so its existence shows whether the command was
    // run.
    fs::path marker = machine.dir() / "host-was-asked";
    std::string command = "power.command.shutdown = touch " + marker.string() + "\n";
    // Off by default: even a configured command is never run.
    machine.writeSettings(command);
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_FALSE(fs::exists(marker));

    machine.writeSettings("power.host = 1\n" + command);
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_TRUE(fs::exists(marker));
    // Read before the failing calls that follow, so exactly the two successful shutdowns are
    // counted.
    auto records = platform::powerRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].host);
    EXPECT_TRUE(records[1].host);

    // A host that refuses, or a command that does not exist, fails the call.
    machine.writeSettings("power.host = 1\npower.command.reboot = false\n");
    // In the setting above, "false" is the standard utility that exits with a failure status, not
    // a switch. It stands for a host that refuses, while the missing tool further down gives
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    machine.writeSettings("power.host = 1\npower.command.poweroff = /nonexistent/poweroff-tool\n");
    EXPECT_FALSE(ExitWindowsEx(EWX_POWEROFF, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ExitWindowsEx, IsHandedToTheSimulatorWhichMayRefuseIt) {
    TempMachine machine;
    setShutdownPrivilege(true);
    {
        FakeSimulator sim(ERROR_SUCCESS);
        EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 7));
        // Waits for the simulator's thread, so the text is complete when it is compared.
        auto sent = sim.received();
        EXPECT_EQ(sent["kind"], "power");
        EXPECT_EQ(sent["action"], "reboot");
        EXPECT_EQ(sent["force"], true);
        // EWX_REBOOT is 2 and EWX_FORCE is 4; the simulator gets the raw sum as well as the
        // decoded action and force.
        EXPECT_EQ(sent["flags"], 6);
        EXPECT_EQ(sent["reason"], 7);
    }
    // Frees the path for the next simulator's bind.
    fs::remove(platform::deviceSocketPath());
    {
        FakeSimulator sim(ERROR_NOT_READY);
        EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0));
        // The simulator's own code reaches the caller as the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    }
    fs::remove(platform::deviceSocketPath());
    {
        FakeSimulator silent(0, false); // an older simulator that does not answer Notify
        EXPECT_TRUE(ExitWindowsEx(EWX_POWEROFF, 0));
    }
    auto records = platform::powerRecords();
    ASSERT_EQ(records.size(), 2u); // the refused request is not on the journal
    EXPECT_EQ(records[0].action, "reboot");
    EXPECT_EQ(records[1].action, "poweroff");
}

TEST(Beep, RecordsTheToneAndBlocksForItsDurationOnThePlatformClock) {
    TempMachine machine;
    platform::VirtualClock& vclock = machine.useVirtualClock();
    {
        FakeSimulator sim(ERROR_SUCCESS);
        EXPECT_TRUE(Beep(600, 1000));
        // The virtual clock notes the sleep instead of performing it, so a one-second tone costs
        // the test no time.
        EXPECT_EQ(vclock.sleeps(), std::vector<platform::Millis>{1000});
        auto sent = sim.received();
        EXPECT_EQ(sent["kind"], "tone");
        EXPECT_EQ(sent["frequency"], 600);
        EXPECT_EQ(sent["duration"], 1000);
    }
    vclock.advance(2000);
    // The simulator is gone by now, and the tone still succeeds and is recorded.
    EXPECT_TRUE(Beep(440, 250));
    auto tones = platform::toneRecords();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].frequency, 600u);
    EXPECT_EQ(tones[0].duration, 1000u);
    EXPECT_EQ(tones[0].tick, 0);
    EXPECT_EQ(tones[1].frequency, 440u);
    // The first tone's sleep moved the clock to 1000 and the explicit advance added 2000.
    EXPECT_EQ(tones[1].tick, 3000);
}

TEST(Beep, PitchOutsideTheAudibleRangeIsInvalidOnTheNtFamily) {
    TempMachine machine;
    platform::VirtualClock& vclock = machine.useVirtualClock();
    // Zero and the two values just outside the accepted range, whose ends, 37 and 32767, are tried
    // below.
    for (DWORD freq : {0u, 36u, 32768u}) {
        EXPECT_FALSE(Beep(freq, 100)) << freq;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A refused tone returns at once, without blocking for its duration.
    EXPECT_TRUE(vclock.sleeps().empty());
    EXPECT_TRUE(Beep(37, 1));
    EXPECT_TRUE(Beep(32767, 1));
    // The settings are rewritten in the middle of the test, and the next call already follows the
    // new family.
    machine.writeSettings("os.platform = 1\nos.major = 4\nos.minor = 10\n");
    EXPECT_TRUE(Beep(0, 1)); // the 95 family ignores the pitch
    // Pitches 37, 32767 and 0; the three refused calls left no record.
    EXPECT_EQ(platform::toneRecords().size(), 3u);
}

} // namespace
