// The event log, the power requests and the tones of the system's DLLs, recorded in the process:
// the platform's ReportEventA writes where a test cannot read back, and its ExitWindowsEx and Beep
// would act on the host. The checks are the platform's (the flags, the pitch, the shutdown
// privilege of the real token); what is accepted is recorded, nothing else happens. Each
// TempMachine starts with empty records, as a new machine has empty journals.
#include "imports.h"

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/security.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Records {
    std::mutex mutex;
    std::map<HANDLE, std::string> sources;
    std::vector<EventRecord> events;
    long long lastId = 0;
    std::vector<PowerRecord> power;
    std::vector<ToneRecord> tones;
};

Records& records() {
    static Records* r = new Records; // used by the system's DLLs until the process ends
    return *r;
}

std::string timeText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string programName() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

template <class R> R stamped() {
    R r;
    r.time = timeText(clock().localTime());
    r.pid = static_cast<int>(GetCurrentProcessId());
    r.program = programName();
    if constexpr (requires { r.tick; }) r.tick = clock().now();
    return r;
}

HANDLE WINAPI SeamRegisterEventSourceA(LPCSTR server, LPCSTR source) {
    if ((server && *server) || !source || !*source) {
        SetLastError(server && *server ? RPC_S_SERVER_UNAVAILABLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A real event handle of its own, so that its value is unique.
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!h) return nullptr;
    std::lock_guard lock(records().mutex);
    records().sources[h] = source;
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL WINAPI SeamDeregisterEventSource(HANDLE h) {
    {
        std::lock_guard lock(records().mutex);
        if (!records().sources.erase(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    using CloseHandleFn = BOOL(WINAPI*)(HANDLE);
    static auto closeHandle = testing::windows::platformFunction<CloseHandleFn>("kernel32.dll", "CloseHandle");
    closeHandle(h);
    return TRUE;
}

BOOL WINAPI SeamReportEventA(HANDLE h, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings, DWORD dataSize,
                             LPCSTR* strings, LPVOID data) {
    constexpr WORD kTypes = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE |
                            EVENTLOG_AUDIT_SUCCESS | EVENTLOG_AUDIT_FAILURE;
    bool validType = type == EVENTLOG_SUCCESS || ((type & kTypes) == type && (type & (type - 1)) == 0);
    if (!validType || (numStrings && !strings) || (dataSize && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto r = stamped<EventRecord>();
    r.type = type;
    r.category = category;
    r.eventId = eventId;
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    if (GetComputerNameA(computer, &size)) r.computer = computer;
    for (WORD i = 0; i < numStrings; ++i) {
        if (!strings[i]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        r.strings.emplace_back(strings[i]);
    }
    if (dataSize) r.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + dataSize);
    std::lock_guard lock(records().mutex);
    auto source = records().sources.find(h);
    if (source == records().sources.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    r.source = source->second;
    r.id = ++records().lastId;
    records().events.push_back(std::move(r));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI SeamExitWindowsEx(UINT flags, DWORD reason) {
    constexpr UINT kKnown = EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE | EWX_POWEROFF | EWX_FORCEIFHUNG;
    if (flags & ~kKnown) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto r = stamped<PowerRecord>();
    r.action = flags & EWX_POWEROFF ? "poweroff" : flags & EWX_REBOOT ? "reboot" : flags & EWX_SHUTDOWN ? "shutdown" : "logoff";
    // Stopping the machine needs the shutdown privilege enabled in the caller's token.
    if (r.action != "logoff" && !privilegeEnabled(SE_SHUTDOWN_NAME)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    r.force = (flags & (EWX_FORCE | EWX_FORCEIFHUNG)) != 0;
    r.flags = flags;
    r.reason = reason;
    std::lock_guard lock(records().mutex);
    records().power.push_back(std::move(r));
    return TRUE;
}

BOOL WINAPI SeamBeep(DWORD frequency, DWORD duration) {
    if (frequency < 37 || frequency > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto r = stamped<ToneRecord>();
    r.frequency = frequency;
    r.duration = duration;
    {
        std::lock_guard lock(records().mutex);
        records().tones.push_back(std::move(r));
    }
    clock().sleep(duration); // the platform's Beep returns when the tone has ended
    return TRUE;
}

// A time text matches a bound given to some precision by its first characters.
bool within(const std::string& time, const EventQuery& q) {
    if (q.since && time.compare(0, q.since->size(), *q.since) < 0) return false;
    if (q.until && time.compare(0, q.until->size(), *q.until) > 0) return false;
    return true;
}

} // namespace

std::vector<EventRecord> readEventLog(const EventQuery& query) {
    std::lock_guard lock(records().mutex);
    std::vector<EventRecord> out;
    for (const EventRecord& r : records().events) {
        if (r.id <= query.afterId || (query.source && r.source != *query.source) || !within(r.time, query)) continue;
        out.push_back(r);
        if (query.limit && out.size() == query.limit) break;
    }
    return out;
}

std::vector<PowerRecord> powerRecords() {
    std::lock_guard lock(records().mutex);
    return records().power;
}

std::vector<ToneRecord> toneRecords() {
    std::lock_guard lock(records().mutex);
    return records().tones;
}

namespace testing::windows {

void installRecordSeams() {
    redirectImport("RegisterEventSourceA", &SeamRegisterEventSourceA);
    redirectImport("DeregisterEventSource", &SeamDeregisterEventSource);
    redirectImport("ReportEventA", &SeamReportEventA);
    redirectImport("ExitWindowsEx", &SeamExitWindowsEx);
    redirectImport("Beep", &SeamBeep);
}

void clearRecords() {
    std::lock_guard lock(records().mutex);
    records().events.clear();
    records().power.clear();
    records().tones.clear();
}

} // namespace testing::windows
} // namespace platform
