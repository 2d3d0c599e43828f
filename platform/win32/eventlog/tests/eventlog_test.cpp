#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::testing::TempMachine;

constexpr const char* kQuiet = "eventlog.syslog = 0\n";

// Writes one record the way the monitor does: register, report, deregister.
BOOL report(const char* source, DWORD id, std::vector<const char*> strings, std::vector<BYTE> data = {},
            WORD type = EVENTLOG_ERROR_TYPE) {
    HANDLE h = RegisterEventSourceA(nullptr, source);
    EXPECT_NE(h, nullptr);
    BOOL ok = ReportEventA(h, type, 0, id, nullptr, static_cast<WORD>(strings.size()), static_cast<DWORD>(data.size()),
                           strings.data(), data.empty() ? nullptr : data.data());
    EXPECT_TRUE(DeregisterEventSource(h));
    return ok;
}

TEST(EventLog, RecordsRoundTripWithStringsAndRawData) {
    TempMachine machine(kQuiet);
    platform::VirtualClock& clock = machine.useVirtualClock();
    ASSERT_TRUE(report("System Monitor", 0xC0000602u, {"System Error"}));
    clock.advance(1500);
    std::vector<BYTE> attribute = {0x05, 0x33, 0x00, 0x64, 0x64, 0x10, 0, 0, 0, 0, 0, 0x00};
    std::string text = "\nAttribute (5) Reallocated Sectors\nDevice (0) DISK MODEL";
    ASSERT_TRUE(report("System Monitor", 0xC0000011u, {text.c_str()}, attribute));
    std::vector<BYTE> binary = {0x00, 0xFF, 0x00};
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
    HANDLE h = RegisterEventSourceA("", "System Monitor");
    ASSERT_NE(h, nullptr);
    const char* strings[] = {"System Error"};
    const char* nullString[] = {nullptr};
    BYTE data[4] = {};
    HANDLE gone = RegisterEventSourceA(nullptr, "System Monitor");
    ASSERT_TRUE(DeregisterEventSource(gone));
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
        SetLastError(0);
        EXPECT_FALSE(ReportEventA(c.handle, c.type, 0, 1, nullptr, c.count, c.size, c.strings, c.data)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_TRUE(platform::readEventLog().empty());
    EXPECT_FALSE(DeregisterEventSource(gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DeregisterEventSource(h));

    EXPECT_EQ(RegisterEventSourceA("\\\\far-away-host", "System Monitor"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_EQ(RegisterEventSourceA(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EventLog, QueriesFilterBySourceTimeAndPosition) {
    TempMachine machine(kQuiet);
    platform::VirtualClock& clock = machine.useVirtualClock();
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
    q.since = "2026-01-01 12:02";
    q.until = "2026-01-01 12:04"; // inclusive at minute precision
    EXPECT_EQ(ids(platform::readEventLog(q)), (std::vector<DWORD>{2, 3, 4}));
    q = {};
    q.afterId = platform::readEventLog()[3].id;
    q.limit = 1;
    EXPECT_EQ(ids(platform::readEventLog(q)), (std::vector<DWORD>{4}));
    // A source name is data, never part of the query.
    q = {};
    q.source = "x' OR '1'='1";
    EXPECT_TRUE(platform::readEventLog(q).empty());
}

TEST(EventLog, TheStoreKeepsOnlyTheNewestRecords) {
    TempMachine machine("eventlog.syslog = 0\neventlog.max_records = 200\n");
    HANDLE h = RegisterEventSourceA(nullptr, "System Monitor");
    ASSERT_NE(h, nullptr);
    long long followed = 0; // a follower that reads as records come
    std::size_t seen = 0;
    for (DWORD i = 0; i < 1000; ++i) {
        ASSERT_TRUE(ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, i, nullptr, 0, 0, nullptr, nullptr)) << i;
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
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].eventId, records[i - 1].eventId + 1);
    EXPECT_GT(seen, 0u);
}

TEST(EventLog, TwoProcessesWritingAtOnceLoseNothing) {
    TempMachine machine(kQuiet);
    constexpr int kPerProcess = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            HANDLE h = RegisterEventSourceA(nullptr, c ? "Writer B" : "Writer A");
            int failures = h ? 0 : 1;
            for (int i = 0; i < kPerProcess; ++i) {
                std::string text = std::to_string(i);
                const char* strings[] = {text.c_str()};
                BYTE data[] = {static_cast<BYTE>(c), static_cast<BYTE>(i)};
                failures += !ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, static_cast<DWORD>(i), nullptr, 1,
                                          sizeof data, strings, data);
            }
            DeregisterEventSource(h);
            ::_exit(failures ? 1 : 0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto records = platform::readEventLog();
    ASSERT_EQ(records.size(), 2u * kPerProcess);
    std::set<long long> ids;
    int next[2] = {0, 0};
    for (const auto& r : records) {
        ids.insert(r.id);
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
    r.data.resize(12);
    EXPECT_EQ(platform::syslogText(r),
              "System Monitor: error event 0xC0000011 category 0: \" Attribute (5) X Device (0) M\" (12 bytes of data)");
}

TEST(EventLog, AStoreThatIsNotADatabaseFailsCleanly) {
    TempMachine machine(kQuiet);
    { std::ofstream(machine.dir() / "eventlog.db") << "this is not a database, it is a text file of some length"; }
    EXPECT_EQ(RegisterEventSourceA(nullptr, "System Monitor"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_THROW(platform::readEventLog(), platform::EventLogError);
}

} // namespace
