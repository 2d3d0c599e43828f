// CMonitorApp: the monitor's application object, one global instance.
#pragma once

#include "monitor_dlg.h"

class CMonitorApp : public CWinApp {
public:
    CMonitorApp();
    ~CMonitorApp() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    HANDLE m_hMutex;
    BOOL m_bSockets;
    // Start-up ended on an error box: the process exit code tells it (1).
    BOOL m_bStartFailed;
};

// The one main-window object of the process.
extern CMonitorDlg* g_pMonitorDlg;
