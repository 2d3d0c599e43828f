// Runs the viewer as a person would, on a machine whose event log this test writes.
#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <sys/wait.h>

namespace {

using platform::testing::TempMachine;

// Status stays -1 when the pipe cannot be opened or the tool dies from a signal, so neither can be
// taken for an exit code.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;
};

ToolRun hwevents(const std::string& args) {
    ToolRun run;
    // The shell splits `args`, so callers quote their values. Error output joins standard output,
    // so an unexpected message also shows up in `lines`.
    std::string command = std::string(HWEVENTS_PATH) + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code: exit 2 typically arrives as 512, and
    // WEXITSTATUS turns it back into 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

// A failed ASSERT leaves only this helper, not the test that called it. Each call opens and closes
// its own handle and writes an error record with one string.
void report(DWORD id, const std::string& text, const std::vector<BYTE>& data = {}, const char* source = "System Monitor") {
    HANDLE h = RegisterEventSourceA(nullptr, source);
    ASSERT_NE(h, nullptr);
    const char* strings[] = {text.c_str()};
    ASSERT_TRUE(ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, id, nullptr, 1, static_cast<DWORD>(data.size()), strings,
                             data.empty() ? nullptr : const_cast<BYTE*>(data.data())));
    DeregisterEventSource(h);
}

class HwEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock must be in place before the first record is written, or the fixed
        // times in the expected lines would not hold.
        platform::VirtualClock& clock = machine_.useVirtualClock();
        // What the engine writes for "+12V" with LED, DOut1, Buzzer and Message on, after the monitor's own record.
        for (DWORD code : {0x002u, 0x102u, 0x602u, 0x202u, 0x302u}) {
            report(0xC0000000u + code, "System Error");
            clock.advance(10);
        }
        // The five steps of 10 ms above stay within 12:00:00; this minute puts the last two
        // records at 12:01:00, which the time filters below rely on.
        clock.advance(60000);
        // The bytes read as attribute 5, flags 0x0033, value and worst 0x64 = 100, raw 0x10 = 16
        // and a reserved 0.
        report(0xC0000011u, "\nAttribute (5) Reallocated Sectors\nDevice (0) DISK MODEL",
               {0x05, 0x33, 0x00, 0x64, 0x64, 0x10, 0, 0, 0, 0, 0, 0});
        report(0x00000001u, "hello", {}, "Other");
    }
    std::string machineArg() const { return "--machine '" + machine_.dir().string() + "'"; }

    // gtest builds a new fixture for each test, so the record numbers start at 1 again each time.
    TempMachine machine_{"eventlog.syslog = 0\n"};
};

TEST_F(HwEvents, ListsTheRecordsInReadableForm) {
    ToolRun run = hwevents(machineArg());
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> expected = {
        "#1     2026-01-01 12:00:00  error       System Monitor   0xC0000002  +12V: error detected",
        "#2     2026-01-01 12:00:00  error       System Monitor   0xC0000102  +12V: error LED lit",
        "#3     2026-01-01 12:00:00  error       System Monitor   0xC0000602  +12V: DOUT1 switched on",
        "#4     2026-01-01 12:00:00  error       System Monitor   0xC0000202  +12V: buzzer sounded",
        "#5     2026-01-01 12:00:00  error       System Monitor   0xC0000302  +12V: popup message shown",
        "#6     2026-01-01 12:01:00  error       System Monitor   0xC0000011  SMART: Attribute (5) Reallocated "
        "Sectors; Device (0) DISK MODEL [attribute 5: flags 0x0033, value 100, worst 100, raw 16, reserved 0]",
        "#7     2026-01-01 12:01:00  error       Other            0x00000001  event 1: hello",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST_F(HwEvents, FiltersBySourceAndTimeAndPrintsJson) {
    ToolRun bySource = hwevents(machineArg() + " --source Other");
    ASSERT_EQ(bySource.lines.size(), 1u);
    EXPECT_NE(bySource.lines[0].find("event 1: hello"), std::string::npos);

    ToolRun byTime = hwevents(machineArg() + " --since '2026-01-01 12:01' --json");
    ASSERT_EQ(byTime.status, 0);
    ASSERT_EQ(byTime.lines.size(), 2u);
    // There is one object per line. The first is record 6, whose string keeps the line feeds that
    // the list form turns into separators.
    auto smart = nlohmann::json::parse(byTime.lines[0]);
    EXPECT_EQ(smart["id"], 6);
    EXPECT_EQ(smart["item"]["name"], "SMART");
    EXPECT_EQ(smart["smart"]["raw"], 16);
    EXPECT_EQ(smart["strings"][0], "\nAttribute (5) Reallocated Sectors\nDevice (0) DISK MODEL");

    // The bound names a minute, and records written 10 ms apart inside it must pass; the limit
    // stops the output at two.
    ToolRun until = hwevents(machineArg() + " --until '2026-01-01 12:00' --limit 2");
    EXPECT_EQ(until.lines.size(), 2u);

    ToolRun bad = hwevents(machineArg() + " --since tomorrow");
    EXPECT_EQ(bad.status, 2);
    ToolRun nowhere = hwevents("--machine '" + (machine_.dir() / "missing").string() + "'");
    EXPECT_EQ(nowhere.status, 2);
}

TEST_F(HwEvents, FollowsNewRecordsAsTheyAreWritten) {
    // The limit of 4 makes the tool end by itself after two old and two new records; without it
    // the read loop below would wait forever.
    std::string command = std::string(HWEVENTS_PATH) + " " + machineArg() + " --since '2026-01-01 12:01' --follow"
                          " --interval 20 --limit 4";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    // The two old records come first; the new ones only after they are written.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    // Once this second line has arrived, the tool is past the old records, so the two reports
    // below reach it while it follows.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    report(0xC0000810u, "System Error");
    report(0xC0000410u, "System Error");
    std::vector<std::string> more;
    while (std::fgets(line, sizeof line, pipe)) more.emplace_back(line);
    EXPECT_EQ(::pclose(pipe), 0);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_NE(more[0].find("Mirror Disk: DOUT3 switched on"), std::string::npos);
    EXPECT_NE(more[1].find("Mirror Disk: system shut down"), std::string::npos);
}

} // namespace
