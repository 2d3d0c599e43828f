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
    EventStore(const std::filesystem::path& path, bool write);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Appends the record (its id is assigned); returns ERROR_SUCCESS or the platform error.
    DWORD append(EventRecord& record);
    std::vector<EventRecord> query(const EventQuery& query);

private:
    sqlite3* db_ = nullptr;
};

} // namespace platform::detail
