// The machine's event-log store (eventlog.db, SQLite) as the platform's own tools read it.
// ReportEventA writes the records; any number of processes may write and read at once.
#pragma once

#include "platform/api.h"
#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct EventRecord {
    long long id = 0;          // record number, rising in the order written
    std::string time;          // local time of the platform clock, "YYYY-MM-DD HH:MM:SS.mmm"
    std::string source;
    WORD type = 0;             // EVENTLOG_*_TYPE
    WORD category = 0;
    DWORD eventId = 0;
    std::string computer;
    int pid = 0;
    std::string program;       // file name of the writing program
    std::vector<std::string> strings;
    std::vector<BYTE> data;
};

struct EventQuery {
    long long afterId = 0;               // only records with a greater number
    std::optional<std::string> source;   // exact source name
    std::optional<std::string> since;    // time text or a prefix of one ("2026-01-04 12:00"), inclusive
    std::optional<std::string> until;    // inclusive at the given precision
    std::size_t limit = 0;               // 0: all
};

class PLATFORM_API EventLogError : public std::runtime_error {
public:
    explicit EventLogError(const std::string& what, DWORD code = ERROR_ACCESS_DENIED)
        : std::runtime_error(what), code_(code) {}
    // The platform error that stands for the failure (a full disk is not a refusal).
    DWORD code() const { return code_; }

private:
    DWORD code_;
};

inline std::filesystem::path eventLogName() { return "eventlog.db"; }
// The records in the store of the machine in force (or of `store`), oldest first.
// Throws EventLogError when the store exists but cannot be read.
PLATFORM_API std::vector<EventRecord> readEventLog(const EventQuery& query = {});
PLATFORM_API std::vector<EventRecord> readEventLog(const std::filesystem::path& store, const EventQuery& query);
// Closes this process's connection to the store once no source of it is open any more (the sources
// of a process share one, kept while it runs): the store file alone then holds every record it
// wrote, as after the program ended.
PLATFORM_API void releaseEventLog();

// The time ReportEventA stamps a record with when it is reported now (EventRecord::time).
PLATFORM_API std::string eventLogTime();
// While it lives, the records this thread reports carry `time` (an eventLogTime() of before) in
// place of the present: for a record written after its event, kept while the store could not take
// it, which then still says when the event happened.
class PLATFORM_API EventTimeOverride {
public:
    explicit EventTimeOverride(std::string time);
    ~EventTimeOverride();
    EventTimeOverride(const EventTimeOverride&) = delete;
    EventTimeOverride& operator=(const EventTimeOverride&) = delete;

private:
    std::string previous_;
};

// "error", "warning", "information", "success", "audit success", "audit failure", or the number.
PLATFORM_API std::string eventTypeName(WORD type);
// The line that goes to syslog for a record (and the journal's MESSAGE).
PLATFORM_API std::string syslogText(const EventRecord& record);

// The journal's copy of a record: MESSAGE_ID, one per source and event identifier, and every field
// ("NAME=value") sent for it by a program of that SYSLOG_IDENTIFIER.
PLATFORM_API std::string journalMessageId(const std::string& source, DWORD eventId);
PLATFORM_API std::vector<std::string> journalFields(const EventRecord& record, const std::string& identifier);

} // namespace platform
