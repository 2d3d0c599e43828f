// RegisterEventSourceA, ReportEventA and DeregisterEventSource over the machine's event-log store,
// each record also sent to the journal or syslog (machine.conf "eventlog.syslog = 0" turns that off).
#include "platform/eventlog.h"
#include "../security/process_info.h"
#include "platform/guard.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "store.h"
#include "to_journal.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The platform's limits on one record's parts.
constexpr std::size_t kMaxStringLength = 31839;
// Inclusive: 65536 bytes are accepted, 65537 are refused.
constexpr DWORD kMaxDataSize = 65536;

// The process's one writing connection to the machine's store, shared by the sources it registers
// and kept while the program runs. A program registers a source for each record or two; a
// connection of its own each time cost opening the store and four disk flushes a record (closing
// moved the log into the store and removed it, and the new log flushed its folder), inside the
// monitoring pass. Now a record costs the one flush of the log.
struct Writer {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    std::mutex mutex; // one SQLite connection, used by one thread at a time
    std::unique_ptr<detail::EventStore> store;
};

// The time the records of this thread are stamped with instead of the present (EventTimeOverride).
thread_local std::string t_eventTime;

std::mutex g_writerMutex;
std::shared_ptr<Writer> g_writer;
unsigned long g_writerFork = 0; // forkCount() when g_writer was kept

// The writer for the store at `path`: the one open while it is still the file there, a new one
// after the machine changed or the file was replaced or removed (records written to a removed
// file would be lost). Throws EventLogError as EventStore does.
std::shared_ptr<Writer> writerFor(const std::filesystem::path& path, unsigned long maxRecords) {
    std::lock_guard lock(g_writerMutex);
    abandonIfForked(g_writer, g_writerFork);
    struct stat st {};
    bool there = ::stat(path.c_str(), &st) == 0;
    if (g_writer && there && g_writer->path == path && g_writer->device == st.st_dev &&
        g_writer->inode == st.st_ino) {
        std::lock_guard use(g_writer->mutex);
        g_writer->store->setMaxRecords(maxRecords);
        return g_writer;
    }
    auto writer = std::make_shared<Writer>();
    writer->path = path;
    writer->store = std::make_unique<detail::EventStore>(path, true, maxRecords);
    if (::stat(path.c_str(), &st) == 0) {
        writer->device = st.st_dev;
        writer->inode = st.st_ino;
    }
    g_writer = writer;
    return writer;
}

class EventSourceObject final : public KernelObject {
public:
    EventSourceObject(std::string source, std::shared_ptr<Writer> writer)
        : source(std::move(source)), writer(std::move(writer)) {}
    HandleKind kind() const override { return HandleKind::EventSource; }
    std::string source;
    std::shared_ptr<Writer> writer;
};

// The types are compared as whole values, not as bits: error and warning combined (1 | 2 = 3) is
// refused.
bool validType(WORD type) {
    switch (type) {
    case EVENTLOG_SUCCESS:
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE: return true;
    default: return false;
    }
}

// Only the exact text "0" turns the copy off; a missing setting counts as "1". If the settings
// cannot be read, the problem is reported and the copy stays on.
bool syslogWanted() {
    try {
        return machineSettings().get("eventlog.syslog").value_or("1") != "0";
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        return true;
    }
}

// Like the platform's log that overwrites as needed, the store keeps only the newest records.
unsigned long maxRecords() { return machineNumber("eventlog.max_records", 100000); }

} // namespace

void releaseEventLog() {
    std::lock_guard lock(g_writerMutex);
    abandonIfForked(g_writer, g_writerFork);
    g_writer.reset();
}

// An unknown type is shown as its number, so this can name any value without failing.
std::string eventTypeName(WORD type) {
    switch (type) {
    case EVENTLOG_SUCCESS: return "success";
    case EVENTLOG_ERROR_TYPE: return "error";
    case EVENTLOG_WARNING_TYPE: return "warning";
    case EVENTLOG_INFORMATION_TYPE: return "information";
    case EVENTLOG_AUDIT_SUCCESS: return "audit success";
    case EVENTLOG_AUDIT_FAILURE: return "audit failure";
    default: return std::to_string(type);
    }
}

// Puts a record on one line. Source Disk, a warning with id 7, category 0, the string "full" and 3
// data bytes give: Disk: warning event 0x00000007 category 0: "full" (3 bytes of data).
std::string syslogText(const EventRecord& r) {
    char head[128];
    std::snprintf(head, sizeof head, "%s event 0x%08X category %u:", eventTypeName(r.type).c_str(),
                  static_cast<unsigned>(r.eventId), static_cast<unsigned>(r.category));
    std::string text = r.source + ": " + head;
    for (const std::string& s : r.strings) {
        text += " \"";
        for (char c : s) text += (c == '\n' || c == '\r') ? ' ' : c; // one record, one syslog line
        text += '"';
    }
    if (!r.data.empty()) text += " (" + std::to_string(r.data.size()) + " bytes of data)";
    return text;
}

std::vector<EventRecord> readEventLog(const std::filesystem::path& store, const EventQuery& query) {
    std::error_code ec;
    // A store that does not exist yet reads as an empty log. The error code overload keeps the
    // check itself from throwing; errors from opening or querying an existing store go to the
    // caller.
    if (!std::filesystem::exists(store, ec)) return {};
    return detail::EventStore(store, false).query(query);
}

std::string eventLogTime() {
    return detail::localTimeText();
}

EventTimeOverride::EventTimeOverride(std::string time)
    : previous_(std::exchange(t_eventTime, std::move(time))) {}

EventTimeOverride::~EventTimeOverride() {
    t_eventTime = std::move(previous_);
}

std::vector<EventRecord> readEventLog(const EventQuery& query) {
    return readEventLog(machinePath(eventLogName().string()), query);
}

} // namespace platform

WIN32_API HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName) try {
    using namespace platform;
    if (lpUNCServerName && *lpUNCServerName && !detail::isLocalComputer(lpUNCServerName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    if (!lpSourceName || !*lpSourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Writer> writer;
    try {
        writer = writerFor(machinePath(eventLogName().string()), maxRecords());
    } catch (const EventLogError& e) {
        reportMachineError(e.what());
        // A full or busy disk passes; anything else about the store is a refusal.
        DWORD code = e.code();
        SetLastError(code == ERROR_DISK_FULL || code == ERROR_BUSY ? code : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE h = insertHandle(std::make_shared<EventSourceObject>(lpSourceName, std::move(writer)));
    SetLastError(ERROR_SUCCESS);
    return h;
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                                   PSID lpUserSid, WORD wNumStrings, DWORD dwDataSize, LPCSTR* lpStrings,
                                   LPVOID lpRawData) try {
    using namespace platform;
    (void)lpUserSid; // records carry no user here
    auto source = lookupHandleAs<EventSourceObject>(hEventLog, HandleKind::EventSource);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!validType(wType) || (wNumStrings && !lpStrings) || (dwDataSize && !lpRawData) || dwDataSize > kMaxDataSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EventRecord r;
    r.time = t_eventTime.empty() ? detail::localTimeText() : t_eventTime;
    r.source = source->source;
    r.type = wType;
    r.category = wCategory;
    r.eventId = dwEventID;
    r.computer = detail::computerName();
    r.pid = static_cast<int>(::getpid());
    r.program = detail::programName();
    for (WORD i = 0; i < wNumStrings; ++i) {
        if (!lpStrings[i] || std::strlen(lpStrings[i]) > kMaxStringLength) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        r.strings.emplace_back(lpStrings[i]);
    }
    const auto* raw = static_cast<const BYTE*>(lpRawData);
    if (dwDataSize) r.data.assign(raw, raw + dwDataSize);
    DWORD error;
    {
        std::lock_guard lock(source->writer->mutex);
        try {
            error = source->writer->store->append(r);
        } catch (const EventLogError& e) { // a store damaged since it was opened
            error = e.code();
        }
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    if (syslogWanted()) copyToHost(r, detail::programName());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI DeregisterEventSource(HANDLE hEventLog) try {
    if (!platform::lookupHandle(hEventLog, platform::HandleKind::EventSource) || !platform::removeHandle(hEventLog)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)
