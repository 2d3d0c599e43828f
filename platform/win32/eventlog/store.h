// One connection to an event-log store.
#pragma once

#include "platform/eventlog.h"

#include <filesystem>
#include <memory>

struct sqlite3;

namespace platform::detail {

class EventStore {
public:
    // Opens (and for writing creates) the store; throws EventLogError with the platform error in code().
    // A writer with `maxRecords` (0: no limit) deletes the oldest records, a hundredth of the limit
    // at a time, so that the store never holds more.
    EventStore(const std::filesystem::path& path, bool write, unsigned long maxRecords = 0);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    void setMaxRecords(unsigned long maxRecords) { maxRecords_ = maxRecords; }
    // Appends the record (its id is assigned); returns ERROR_SUCCESS or the platform error.
    DWORD append(EventRecord& record);
    std::vector<EventRecord> query(const EventQuery& query);

private:
    void trim(long long newestId);

    sqlite3* db_ = nullptr;
    unsigned long maxRecords_ = 0;
};

} // namespace platform::detail
