// The engine's device, power and event-log actions: digital outputs, shutdown, records.
#include "hwctl/event.h"
#include "hwctl/registry.h"

#include "hwdev.h"

#if !defined(_WIN32)
#include "platform/eventlog.h"
#endif

#include <cstring>

namespace {

// Switches digital outputs through the driver, shuts the system down and writes event-log records.
// FireOutput goes through IsFree and CheckOutput to SetOutput, and m_nFired then holds the item
// back until ResetOutput clears it. Both public record calls end in Record, which first drains the
// m_Kept queue through RetryRecords and tries the new record only when nothing is left waiting, so
// records stay in order of arrival.
constexpr DWORD kErrorSeverity = 0xC0000000;
const char kEventSource[] = "System Monitor";

// A full disk can last; a day of one record per item and action fits well within this.
constexpr std::size_t kMaxKeptRecords = 1000;

// A kept record is written with the time of its event where the platform lets a record carry one;
// the platform's own event log stamps each record with the time it is written.
#if defined(_WIN32)
std::string eventTime() {
    return {};
}
struct EventTimeOf {
    explicit EventTimeOf(const std::string&) {}
};
#else
std::string eventTime() {
    return platform::eventLogTime();
}
using EventTimeOf = platform::EventTimeOverride;
#endif

// A record the log refuses as such would be refused again: it is not kept.
bool worthKeeping(DWORD error) { return error != ERROR_SUCCESS && error != ERROR_INVALID_PARAMETER; }

// Returns the error code rather than a flag, because Record and RetryRecords choose by it between
// keeping a record and giving it up.
DWORD report(int code, const char* text, int dataSize, const char* data) {
    HANDLE log = RegisterEventSourceA(nullptr, kEventSource);
    if (!log) return GetLastError();
    LPCSTR strings[] = {text ? text : ""};
    // A negative size or missing data is no data, never a read past the caller's buffer.
    DWORD size = data && dataSize > 0 ? static_cast<DWORD>(dataSize) : 0;
    DWORD error = ERROR_SUCCESS;
    // Adding the severity sets the top two bits of the event id: code 5 is logged as 0xC0000005.
    if (!ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, static_cast<DWORD>(code) + kErrorSeverity, nullptr, 1, size, strings,
                      size ? const_cast<char*>(data) : nullptr))
        error = GetLastError();
    DeregisterEventSource(log);
    return error;
}

// Failures are left to ExitWindowsEx, which refuses without the privilege.
void setShutdownPrivilege(bool enable) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // This changes the token of the whole process, hence the second call in RunShutdown that takes
    // the privilege away again.
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

} // namespace

DoutAction::DoutAction(int output) : m_nOutput(output), m_nFired{} { ResetOutput(); }

DoutAction::~DoutAction() = default;

void DoutAction::ResetOutput() {
    SetOutput(0);
    std::memset(m_nFired, 0, sizeof m_nFired);
}

// Rejects an EventNo outside the array, which lets FireOutput index m_nFired without a check of
// its own; the state plays no part.
int DoutAction::IsFree(int, int EventNo) {
    return EventNo >= 0 && EventNo < CZR_EVENT_COUNT && m_nFired[EventNo] == 0 ? 1 : 0;
}

int DoutAction::CheckOutput(const char* section) {
    CZR_Registry reg(section);
    int result = 1;
    switch (m_nOutput) {
    case 1: result = reg.GetRegDout0(section); break;
    case 2: result = reg.GetRegDout1(section); break;
    case 3: result = reg.GetRegDout2(section); break;
    case 4: result = reg.GetRegDout3(section); break;
    default: return 0;
    }
    int on = 0;
    reg.GetRegBuffChk(&on);
    if (result != ERROR_SUCCESS || on != 1) return 0;
    SetOutput(1);
    return 1;
}

// The item is marked only when CheckOutput reports 1, so an item whose setting is off is looked up
// again at each call and can fire once the setting is turned on.
void DoutAction::FireOutput(int state, int EventNo, const char* section) {
    if (IsFree(state, EventNo) != 1) return;
    int done = CheckOutput(section);
    if (m_nFired[EventNo] == 0 && done == 1) m_nFired[EventNo] = 1;
}

void DoutAction::SetOutput(int level) {
    CQMX_Ioctl io;
    io.GetDrvHandle();
    CZR_Registry reg;
    int inverted = 0;
    reg.GetRegInvertParam("INVERT", m_nOutput - 1, &inverted);
    // With inversion, off (0) is driven as 1 and on (1) as 0, so level has to be 0 or 1.
    if (inverted == 1) level = 1 - level;
    io.SetDOut(m_nOutput, level);
    io.CloseDrvHandle();
}

ShutdownAction::ShutdownAction() : m_nShutdownStart(0) {}

ShutdownAction::~ShutdownAction() = default;

void ShutdownAction::RunShutdown() {
    setShutdownPrivilege(true);
    CZR_Registry reg("MISC");
    reg.GetRegShutForce("MISC");
    int force = 0;
    reg.GetRegBuffChk(&force);
    ExitWindowsEx(force == 1 ? EWX_SHUTDOWN | EWX_FORCE : EWX_SHUTDOWN, 0);
    setShutdownPrivilege(false);
}

int CZR_Event::RecordEventViewer(int code) { return Record(code, "System Error", 0, nullptr); }

int CZR_Event::RecordEventViewerSmart(int code, int dataSize, char* data, CString text) {
    return Record(code, text, dataSize, data);
}

int CZR_Event::Record(int code, const char* text, int dataSize, const char* data) {
    std::string time = eventTime();
    // A later record never overtakes a kept one.
    if (RetryRecords() == 0) {
        DWORD error = report(code, text, dataSize, data);
        if (!worthKeeping(error)) return error == ERROR_SUCCESS ? 1 : 0;
        m_dwRecordError = error;
    }
    if (m_Kept.size() >= kMaxKeptRecords) {
        ++m_nDroppedRecords;
        return 0;
    }
    KeptRecord kept{code, text ? text : "", {}, std::move(time)};
    if (data && dataSize > 0) kept.data.assign(data, data + dataSize);
    m_Kept.push_back(std::move(kept));
    return 0;
}

int CZR_Event::RetryRecords() {
    while (!m_Kept.empty()) {
        const KeptRecord& r = m_Kept.front();
        EventTimeOf at(r.time);
        DWORD error = report(r.code, r.text.c_str(), static_cast<int>(r.data.size()),
                             r.data.empty() ? nullptr : r.data.data());
        if (worthKeeping(error)) {
            m_dwRecordError = error;
            break;
        }
        m_Kept.pop_front();
    }
    if (m_Kept.empty()) m_dwRecordError = ERROR_SUCCESS;
    return static_cast<int>(m_Kept.size());
}
