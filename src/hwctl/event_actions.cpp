// The engine's device, power and event-log actions: digital outputs, shutdown, records.
#include "hwctl/event.h"
#include "hwctl/registry.h"

#include "hwdev.h"

#include <cstring>

namespace {

constexpr DWORD kErrorSeverity = 0xC0000000;
const char kEventSource[] = "System Monitor";

void report(int code, const char* text, int dataSize, char* data) {
    HANDLE log = RegisterEventSourceA(nullptr, kEventSource);
    if (!log) return;
    LPCSTR strings[] = {text ? text : ""};
    // A negative size or missing data is no data, never a read past the caller's buffer.
    DWORD size = data && dataSize > 0 ? static_cast<DWORD>(dataSize) : 0;
    ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, static_cast<DWORD>(code) + kErrorSeverity, nullptr, 1, size, strings,
                 size ? data : nullptr);
    DeregisterEventSource(log);
}

// Failures are left to ExitWindowsEx, which refuses without the privilege.
void setShutdownPrivilege(bool enable) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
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

void CZR_Event::RecordEventViewer(int code) { report(code, "System Error", 0, nullptr); }

void CZR_Event::RecordEventViewerSmart(int code, int dataSize, char* data, CString text) {
    report(code, text, dataSize, data);
}
