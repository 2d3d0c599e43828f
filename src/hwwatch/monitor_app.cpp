// Start-up and exit of the monitor: one instance per machine, sockets, default settings, the
// driver check, then the hidden main window.
#include "monitor_app.h"

#include "monitor_msgbox.h"

#include <cstring>

CMonitorDlg* g_pMonitorDlg = nullptr;

namespace {

// Windows Sockets 1.1 for the Remote RAS server, as the framework's socket start-up does it.
BOOL SocketInit() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0 ? TRUE : FALSE;
}

} // namespace

BOOL IsAdminMode() {
    CWinApp* app = AfxGetApp();
    return app && std::strcmp(app->m_lpCmdLine, "administrator") == 0 ? TRUE : FALSE;
}

CMonitorApp::CMonitorApp() : CWinApp("hwwatch"), m_hMutex(nullptr), m_bSockets(FALSE), m_bStartFailed(FALSE) {
    m_pszUsage = "[administrator]";
    m_pszDescription = "The resident monitor of the board: watches every item once a second, carries out the error\n"
                       "actions, keeps the watchdog alive and serves Remote RAS; it lives in the tray.\n"
                       "\"administrator\" shows the administrator view. docs/hwwatch.md tells more.";
}

CMonitorApp::~CMonitorApp() {
    delete g_pMonitorDlg;
    g_pMonitorDlg = nullptr;
}

BOOL CMonitorApp::InitInstance() {
    // The marker of a running monitor; never waited on, never owned.
    if (HANDLE other = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX")) {
        CloseHandle(other);
        ShowErrorBox("System monitor has started.", "Terminate the system monitor in starting.");
        m_bStartFailed = TRUE;
        return FALSE;
    }
    m_hMutex = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");

    if (!SocketInit()) {
        ShowErrorBox("Sockets initialization failed.", " ");
        m_bStartFailed = TRUE;
        return FALSE;
    }
    m_bSockets = TRUE;

    // A store that cannot be used reads as all switches off: that must not pass unnoticed.
    LONG store = CheckSettingsStore();
    if (store == ERROR_SUCCESS) {
        CZR_Registry settings;
        settings.CreateDefaultReg();
    }

    g_pMonitorDlg = new CMonitorDlg(m_pMainWnd);
    if (store != ERROR_SUCCESS) g_pMonitorDlg->RecordStoreProblem(store);
    if (g_pMonitorDlg->DriverCheck() != 1) {
        m_bStartFailed = AfxTerminateRequested() ? FALSE : TRUE;
        return FALSE;
    }
    if (!g_pMonitorDlg->CreateMonitorWindow()) return FALSE;
    m_pMainWnd = g_pMonitorDlg;
    return TRUE;
}

int CMonitorApp::ExitInstance() {
    if (m_hMutex) ReleaseMutex(m_hMutex);
    if (m_bSockets) WSACleanup();
    int code = CWinApp::ExitInstance();
    return m_bStartFailed ? 1 : code;
}

BOOL CMonitorApp::PreTranslateMessage(MSG* pMsg) {
    // Escape never reaches the main window's dialog manager, so it never closes the main window; a
    // box of its own (Reset, the exit confirmation) still takes it as Cancel.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE && m_pMainWnd && m_pMainWnd->m_hWnd &&
        (pMsg->hwnd == m_pMainWnd->m_hWnd || ::IsChild(m_pMainWnd->m_hWnd, pMsg->hwnd)))
        return FALSE;
    return CWinApp::PreTranslateMessage(pMsg);
}
