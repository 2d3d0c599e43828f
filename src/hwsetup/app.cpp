#include "app.h"

#include "sheet.h"

#include <framework/afxsock.h>

namespace {
constexpr const char* kMutexName = "SYSTEM_MONITOR_PROPERTY_MUTEX";
} // namespace

CSetupApp::CSetupApp() : CWinApp("hwsetup") {
    m_pszDescription = "The settings program: one page per monitored item, written to the settings store,\n"
                       "which the monitor reads on its next pass. docs/hwsetup.md tells more.";
}

BOOL CSetupApp::InitInstance() {
    // The monitor has a mutex of its own, so both programs may run at once.
    if (HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kMutexName)) {
        CloseHandle(other);
        SetupErrorBox(nullptr, "System monitor property has started.", "Terminate the system monitor property in starting.");
        m_bStartFailed = TRUE;
        return FALSE;
    }
    m_hMutex = CreateMutexA(nullptr, FALSE, kMutexName);

    if (!AfxSocketInit()) {
        SetupErrorBox(nullptr, "Sockets initialization failed.", " ");
        m_bStartFailed = TRUE;
        return FALSE;
    }

    // Said before anything is written: a store that cannot be used takes no settings.
    LONG store = CheckSettingsStore();
    if (store != ERROR_SUCCESS)
        SetupErrorBox(nullptr, "The settings store cannot be used; no setting will be saved.",
                      SystemErrorText(static_cast<DWORD>(store)));
    CZR_Registry reg;
    if (store == ERROR_SUCCESS) reg.CreateDefaultReg();
    // The sheet, its pages and its driver channels live only while it is shown.
    CZR_PropertySheet sheet(nullptr);
    if (sheet.DriverCheck()) {
        sheet.SetTitle("System Monitor Property");
        sheet.DoModal();
    } else {
        m_bStartFailed = AfxTerminateRequested() ? FALSE : TRUE;
    }
    return FALSE;
}

int CSetupApp::ExitInstance() {
    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    int code = CWinApp::ExitInstance();
    return m_bStartFailed ? 1 : code;
}
