// The settings program: one instance, default settings, the driver check, then the sheet.
#pragma once

#include "hwctl.h"

class CSetupApp : public CWinApp {
public:
    CSetupApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    HANDLE m_hMutex = nullptr;
    // Start-up ended on an error box: the process exit code tells it (1).
    BOOL m_bStartFailed = FALSE;
};
