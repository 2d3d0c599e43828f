/*
 * Exercises the event-log calls end to end: most cases write through RegisterEventSourceA and
 * ReportEventA on a TempMachine of their own, read the store back with readEventLog and compare
 * the records. The machine is made first in those cases, because its folder holds the eventlog.db
 * that both sides use. The formatting cases build an EventRecord by hand and call syslogText,
 * journalFields or journalMessageId directly, so they need no store. One case forks two writers
 * onto the same store, and the last follows a record through to the host's journal.
 */
#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::testing::TempMachine;

// Turns the host copy off, so that test records reach the store alone. Only the journal read-back
// test leaves this out, because the copy is what it checks.
constexpr const char* kQuiet = "eventlog.syslog = 0\n";

// Writes one record the way the monitor does: register, report, deregister.
BOOL report(const char* source, DWORD id, std::vector<const char*> strings, std::vector<BYTE> data = {},
            WORD type = EVENTLOG_ERROR_TYPE) {
    // EXPECT rather than ASSERT: ASSERT needs a function returning void, and this one hands the
    // result of ReportEventA back so that the caller can stop on it.
    HANDLE h = RegisterEventSourceA(nullptr, source);
    EXPECT_NE(h, nullptr);
    // Empty `data` goes in as size 0 with a null pointer, the form a caller without raw data uses.
    BOOL ok = ReportEventA(h, type, 0, id, nullptr, static_cast<WORD>(strings.size()), static_cast<DWORD>(data.size()),
                           strings.data(), data.empty() ? nullptr : data.data());
    EXPECT_TRUE(DeregisterEventSource(h));
    return ok;
}

TEST(EventLog, RecordsRoundTripWithStringsAndRawData) {
    TempMachine machine(kQuiet);
    platform::VirtualClock& clock = machine.useVirtualClock();
    ASSERT_TRUE(report("System Monitor", 0xC0000602u, {"System Error"}));
    // The third argument of time is under test here: 1500 ms turn the first record's 12:00:00.000
    // into 12:00:01.500 for the second, which shows that milliseconds are kept.
    clock.advance(1500);
    std::vector<BYTE> attribute = {0x05, 0x33, 0x00, 0x64, 0x64, 0x10, 0, 0, 0, 0, 0, 0x00};
    std::string text = "\nAttribute (5) Reallocated Sectors\nDevice (0) DISK MODEL";
    ASSERT_TRUE(report("System Monitor", 0xC0000011u, {text.c_str()}, attribute));
    // Zero bytes at both ends would be lost by any step that handled the data as NUL-terminated
    // text.
    std::vector<BYTE> binary = {0x00, 0xFF, 0x00};
    // The empty middle string is the hard case for the packed column: the three are stored as
    // "one", NUL, NUL, "three", NUL, and the reader must turn the two adjacent NULs into an empty
    // string rather than skip it.
    ASSERT_TRUE(report("Other", 42, {"one", "", "three"}, binary, EVENTLOG_INFORMATION_TYPE));

    auto records = platform::readEventLog();
    ASSERT_EQ(records.size(), 3u);
    const auto& first = records[0];
    EXPECT_EQ(first.source, "System Monitor");
    EXPECT_EQ(first.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(first.category, 0);
    EXPECT_EQ(first.eventId, 0xC0000602u);
    EXPECT_EQ(first.strings, std::vector<std::string>{"System Error"});
    EXPECT_TRUE(first.data.empty());
    EXPECT_EQ(first.time, "2026-01-01 12:00:00.000");
    EXPECT_EQ(first.pid, static_cast<int>(::getpid()));
    EXPECT_EQ(first.program, "win32_eventlog_tests");
    EXPECT_FALSE(first.computer.empty());
    EXPECT_EQ(records[1].time, "2026-01-01 12:00:01.500");
    EXPECT_EQ(records[1].strings, std::vector<std::string>{text});
    EXPECT_EQ(records[1].data, attribute);
    EXPECT_EQ(records[2].strings, (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(records[2].data, binary);
    EXPECT_LT(records[0].id, records[1].id);
    EXPECT_LT(records[1].id, records[2].id);
}

TEST(EventLog, RefusesBadArgumentsWithThePlatformsCodes) {
    TempMachine machine(kQuiet);
    // An empty server name is accepted and yields a handle, just as a null one does elsewhere in
    // these tests.
    HANDLE h = RegisterEventSourceA("", "System Monitor");
    ASSERT_NE(h, nullptr);
    const char* strings[] = {"System Error"};
    const char* nullString[] = {nullptr};
    // Four bytes stand behind the row that claims 65537, so the size has to be refused before the
    // data is read.
    BYTE data[4] = {};
    // The value is kept after deregistration to give the table a handle that was once valid.
    HANDLE gone = RegisterEventSourceA(nullptr, "System Monitor");
    ASSERT_TRUE(DeregisterEventSource(gone));
    // Each row spoils one argument and leaves the others acceptable, so the expected code can only
    // come from that argument. Type 3 is the error and warning values combined, which is no type
    // of its own.
    struct Case {
        const char* what;
        HANDLE handle;
        WORD type;
        WORD count;
        DWORD size;
        LPCSTR* strings;
        LPVOID data;
        DWORD error;
    } cases[] = {
        {"deregistered handle", gone, EVENTLOG_ERROR_TYPE, 1, 0, strings, nullptr, ERROR_INVALID_HANDLE},
        {"not an event source", GetCurrentProcess(), EVENTLOG_ERROR_TYPE, 1, 0, strings, nullptr, ERROR_INVALID_HANDLE},
        {"unknown type", h, 3, 1, 0, strings, nullptr, ERROR_INVALID_PARAMETER},
        {"strings missing", h, EVENTLOG_ERROR_TYPE, 1, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"a null string", h, EVENTLOG_ERROR_TYPE, 1, 0, nullString, nullptr, ERROR_INVALID_PARAMETER},
        {"data missing", h, EVENTLOG_ERROR_TYPE, 0, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"data too large", h, EVENTLOG_ERROR_TYPE, 0, 65537, nullptr, data, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Without the reset, a code left by the row before could pass for this row's.
        SetLastError(0);
        EXPECT_FALSE(ReportEventA(c.handle, c.type, 0, 1, nullptr, c.count, c.size, c.strings, c.data)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A refused report must leave nothing behind in the store.
    EXPECT_TRUE(platform::readEventLog().empty());
    EXPECT_FALSE(DeregisterEventSource(gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DeregisterEventSource(h));

    // Another computer's log cannot be reached, and this shows at registration, not at the first
    // report.
    EXPECT_EQ(RegisterEventSourceA("\\\\far-away-host", "System Monitor"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(RegisterEventSourceA(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EventLog, QueriesFilterBySourceTimeAndPosition) {
    TempMachine machine(kQuiet);
    platform::VirtualClock& clock = machine.useVirtualClock();
    // Six records a minute apart, 12:00 to 12:05. The low word of each event id is its minute,
    // with even minutes from "System Monitor", so the expected lists below read as minutes.
    for (int minute = 0; minute < 6; ++minute) {
        report(minute % 2 ? "Other" : "System Monitor", 0xC0000000u + static_cast<DWORD>(minute), {"System Error"});
        clock.advance(60000);
    }
    auto ids = [](const std::vector<platform::EventRecord>& records) {
        std::vector<DWORD> out;
        for (const auto& r : records) out.push_back(r.eventId & 0xFFFF);
        return out;
    };
    platform::EventQuery q;
    q.source = "System Monitor";
    EXPECT_EQ(ids(platform::readEventLog(q)), (std::vector<DWORD>{0, 2, 4}));
    q = {};
    // Times are compared as text. "2026-01-01 12:02" is a prefix of "2026-01-01 12:02:00.000" and
    // sorts before it, so minute 2 is kept. The upper bound is compared with only as many
    // characters of the time as it has itself, so all of minute 12:04 is kept and 12:05 is out.
    q.since = "2026-01-01 12:02";
    q.until = "2026-01-01 12:04"; // inclusive at minute precision
    EXPECT_EQ(ids(platform::readEventLog(q)), (std::vector<DWORD>{2, 3, 4}));
    q = {};
    // Index 3 is minute 3, and afterId excludes the record it names, so the next one is minute 4;
    // the limit then holds back minute 5.
    q.afterId = platform::readEventLog()[3].id;
    q.limit = 1;
    EXPECT_EQ(ids(platform::readEventLog(q)), (std::vector<DWORD>{4}));
    // A source name is data, never part of the query.
    q = {};
    // Pasted into the SQL text, this would close the quote and match every row; bound as a value,
    // it matches no source.
    q.source = "x' OR '1'='1";
    EXPECT_TRUE(platform::readEventLog(q).empty());
}

TEST(EventLog, TheStoreKeepsOnlyTheNewestRecords) {
    // With a limit of 200, a trim takes two records more than the excess. In a new store, id 201
    // makes the span 201, so ids up to 201 - 200 + 2 = 3 go and 198 remain; the next trim comes at
    // id 204. The count therefore moves between 198 and 200 once the limit is reached.
    TempMachine machine("eventlog.syslog = 0\neventlog.max_records = 200\n");
    HANDLE h = RegisterEventSourceA(nullptr, "System Monitor");
    ASSERT_NE(h, nullptr);
    long long followed = 0; // a follower that reads as records come
    std::size_t seen = 0;
    for (DWORD i = 0; i < 1000; ++i) {
        ASSERT_TRUE(ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, i, nullptr, 0, 0, nullptr, nullptr)) << i;
        // Reads at 0, 150, up to 900. The step is shorter than the 200 records kept, so the
        // follower gets to each record before it is trimmed.
        if (i % 150 == 0) {
            platform::EventQuery q;
            q.afterId = followed;
            auto fresh = platform::readEventLog(q);
            seen += fresh.size();
            if (!fresh.empty()) followed = fresh.back().id;
        }
    }
    EXPECT_TRUE(DeregisterEventSource(h));
    auto records = platform::readEventLog();
    ASSERT_FALSE(records.empty());
    EXPECT_LE(records.size(), 200u);
    EXPECT_GE(records.size(), 190u); // trimmed a hundredth at a time, not emptied
    EXPECT_EQ(records.back().eventId, 999u);
    // Consecutive event ids prove that trimming takes records from the old end only and leaves no
    // gap.
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].eventId, records[i - 1].eventId + 1);
    EXPECT_GT(seen, 0u);
}

// The children are forked from a process whose own connection to the store is open: each makes its
// own, and the parent's goes on after them.
TEST(EventLog, TwoProcessesWritingAtOnceLoseNothing) {
    TempMachine machine(kQuiet);
    constexpr int kPerProcess = 60;
    ASSERT_TRUE(report("Parent", 1000, {"before"}));
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            HANDLE h = RegisterEventSourceA(nullptr, c ? "Writer B" : "Writer A");
            // A child's test failures would not reach the parent's test run, so they are counted
            // here and travel back in the exit status.
            int failures = h ? 0 : 1;
            for (int i = 0; i < kPerProcess; ++i) {
                std::string text = std::to_string(i);
                const char* strings[] = {text.c_str()};
                BYTE data[] = {static_cast<BYTE>(c), static_cast<BYTE>(i)};
                failures += !ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, static_cast<DWORD>(i), nullptr, 1,
                                          sizeof data, strings, data);
            }
            // _exit then ends the child without running destructors or exit handlers, so the copy
            // of `machine` inherited through fork is not destroyed there while the other processes
            // still use the store.
            DeregisterEventSource(h);
            ::_exit(failures ? 1 : 0);
        }
    }
    // Both children must have ended before the parent writes again; otherwise "after" might not be
    // the last record.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(report("Parent", 1001, {"after"}));
    auto records = platform::readEventLog();
    ASSERT_EQ(records.size(), 2u * kPerProcess + 2);
    EXPECT_EQ(records.front().eventId, 1000u);
    EXPECT_EQ(records.back().eventId, 1001u);
    std::set<long long> ids;
    // The next number expected from each writer. The two may interleave in any way, but each one's
    // own records must count 0 to 59 without a gap.
    int next[2] = {0, 0};
    for (const auto& r : records) {
        ids.insert(r.id);
        if (r.source == "Parent") continue;
        int c = r.source == "Writer B" ? 1 : 0;
        // Each writer's records keep their order and their parts.
        EXPECT_EQ(r.eventId, static_cast<DWORD>(next[c]));
        EXPECT_EQ(r.strings, std::vector<std::string>{std::to_string(next[c])});
        EXPECT_EQ(r.data, (std::vector<BYTE>{static_cast<BYTE>(c), static_cast<BYTE>(next[c])}));
        ++next[c];
    }
    EXPECT_EQ(ids.size(), records.size());
}

TEST(EventLog, SyslogLineIsOneLinePerRecord) {
    platform::EventRecord r;
    r.source = "System Monitor";
    r.type = EVENTLOG_ERROR_TYPE;
    r.eventId = 0xC0000011u;
    r.strings = {"\nAttribute (5) X\nDevice (0) M"};
    // Line breaks become spaces, which is where the blank after the opening quote comes from, and
    // the raw data appears only as its size.
    r.data.resize(12);
    EXPECT_EQ(platform::syslogText(r),
              "System Monitor: error event 0xC0000011 category 0: \" Attribute (5) X Device (0) M\" (12 bytes of data)");
}

// A program's sources share one connection to the store, kept while it runs; a store removed
// meanwhile is opened anew, so that no record goes to a file that nobody can read any more.
TEST(EventLog, AStoreRemovedWhileTheProgramRunsIsMadeAnewForTheNextRecord) {
    TempMachine machine(kQuiet);
    ASSERT_TRUE(report("System Monitor", 1, {"before"}));
    std::filesystem::path store = machine.dir() / "eventlog.db";
    // In WAL mode the log and its index belong to the database, so a real removal takes all three
    // files.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(store.string() + suffix);
    ASSERT_TRUE(report("System Monitor", 2, {"after"}));
    auto records = platform::readEventLog();
    // The first record went with the removed files; only the one written afterwards is in the new
    // store.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].eventId, 2u);
}

TEST(EventLog, AStoreThatIsNotADatabaseFailsCleanly) {
    TempMachine machine(kQuiet);
    { std::ofstream(machine.dir() / "eventlog.db") << "this is not a database, it is a text file of some length"; }
    // Registration already fails, so a program learns of the unusable store before it reports
    // anything. The reading side throws instead of setting a last error.
    EXPECT_EQ(RegisterEventSourceA(nullptr, "System Monitor"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_THROW(platform::readEventLog(), platform::EventLogError);
}

TEST(EventLogJournal, FieldsCarryTheIdentifierTypeItemAndCode) {
    platform::EventRecord r;
    r.id = 17;
    r.source = "System Monitor";
    r.type = EVENTLOG_ERROR_TYPE;
    r.eventId = 0xC0000602u;
    r.strings = {"System Error"};
    // The whole list is compared, so the order of the fields counts too. From 0xC0000602 the code
    // is the low word, 0x602, and the item its low byte, 2. EVENTLOG_RECORD appears only because
    // the id is not zero.
    EXPECT_EQ(platform::journalFields(r, "hwwatch"),
              (std::vector<std::string>{
                  "MESSAGE=System Monitor: error event 0xC0000602 category 0: \"System Error\"",
                  "MESSAGE_ID=" + platform::journalMessageId("System Monitor", 0xC0000602u), "PRIORITY=3",
                  "SYSLOG_FACILITY=1", "SYSLOG_IDENTIFIER=hwwatch", "EVENTLOG_SOURCE=System Monitor",
                  "EVENTLOG_TYPE=error", "EVENTLOG_CATEGORY=0", "EVENTLOG_ID=0xc0000602", "EVENTLOG_CODE=0x602",
                  "EVENTLOG_ITEM=2", "EVENTLOG_RECORD=17", "EVENTLOG_STRING=System Error"}));

    r.type = EVENTLOG_WARNING_TYPE;
    r.strings = {"a", "b"};
    r.data = {0x05, 0xAB};
    auto f = platform::journalFields(r, "x");
    EXPECT_EQ(f[2], "PRIORITY=4");
    // Strings get one field each under a repeated name, and the data follows as two lower-case
    // digits per byte, so 0x05 keeps its leading zero.
    EXPECT_EQ(std::vector<std::string>(f.end() - 3, f.end()),
              (std::vector<std::string>{"EVENTLOG_STRING=a", "EVENTLOG_STRING=b", "EVENTLOG_DATA=05ab"}));
    r.type = EVENTLOG_INFORMATION_TYPE;
    EXPECT_EQ(platform::journalFields(r, "x")[2], "PRIORITY=6");
}

TEST(EventLogJournal, MessageIdsAreOnePerCodeAndSource) {
    std::string id = platform::journalMessageId("System Monitor", 0xC0000002u);
    // Sixteen fixed digits, eight for the hash of the source and eight for the event id make the
    // 32 hex digits of a journal message id.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, platform::journalMessageId("System Monitor", 0xC0000002u)) << "stable across runs";
    // Differs from the first id only in the high byte of the code, which must be enough for a
    // separate message id.
    EXPECT_NE(id, platform::journalMessageId("System Monitor", 0xC0000102u));
    EXPECT_NE(id, platform::journalMessageId("Another Source", 0xC0000002u));
}

// Where journald runs, a record comes back from journalctl with its fields.
TEST(EventLogJournal, RecordReadBackFromTheJournal) {
    if (!std::filesystem::exists("/run/systemd/journal/socket") || std::system("command -v journalctl >/dev/null 2>&1") != 0) {
        // Beside the journald of tests/with-journald the journal must be there.
        if (std::getenv("SM_REQUIRE_JOURNAL")) FAIL() << "no journald although one was started for this test";
        GTEST_SKIP() << "journald does not run here";
    }
    TempMachine machine; // with the host copy on
    // Earlier runs leave records with the same MESSAGE_ID in the host's journal; the process id
    // and time tell this run's record from those.
    std::string marker = "journal test " + std::to_string(::getpid()) + " " + std::to_string(std::time(nullptr));
    ASSERT_TRUE(report("System Monitor", 0xC0000302u, {marker.c_str()}));
    std::string cmd = "journalctl -o json --no-pager -n 50 MESSAGE_ID=" +
                      platform::journalMessageId("System Monitor", 0xC0000302u) + " 2>/dev/null";
    std::string out;
    // The record may not be readable as soon as the report returns, so the query is repeated up to
    // 50 times, 100 ms apart, about five seconds besides the time journalctl takes.
    for (int i = 0; i < 50 && out.find(marker) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FILE* p = ::popen(cmd.c_str(), "r");
        // Each round starts afresh, so the search sees one complete answer and not several joined
        // together.
        out.clear();
        char buf[4096];
        std::size_t n;
        while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (p) ::pclose(p);
    }
    ASSERT_NE(out.find(marker), std::string::npos) << "no record in the journal";
    EXPECT_NE(out.find("\"EVENTLOG_CODE\":\"0x302\""), std::string::npos);
    EXPECT_NE(out.find("\"EVENTLOG_ITEM\":\"2\""), std::string::npos);
    EXPECT_NE(out.find("\"PRIORITY\":\"3\""), std::string::npos);
}

} // namespace
