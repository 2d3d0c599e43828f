// The driver check before the window exists: open the driver with retries, check its version,
// look for the mirror controller and note the operating system.
#include "monitor_dlg.h"
#include "monitor_msgbox.h"

#include <cstring>
#include <string>

int CMonitorDlg::DriverCheck() {
    int result = 1;
    int retry = 2, wait = 5000;
    CZR_Registry settings;
    settings.GetRegRetryParam("RETRY", 20, &retry);
    settings.GetRegRetryParam("RETRY", 21, &wait);

    // The driver may still be starting when the monitor comes up at log-on.
    bool found = true;
    int attempts = 0;
    while (m_Ioctl.GetDrvHandle() != 0) {
        AfxReportDriverWait("Hwsentry", attempts + 1, retry > 0 ? retry + 1 : 1);
        // A stop request (SIGTERM) ends the wait at once: nobody is left to read a box.
        if (AfxSleepUnlessTerminated(wait > 0 ? static_cast<DWORD>(wait) : 0)) return 0;
        if (++attempts > retry) {
            found = false;
            break;
        }
    }

    if (!found) {
        ShowErrorBox("The system monitor driver not found.", "Install the latest driver.");
        result = 0;
        PostQuitMessage(0);
    } else {
        int major = 0, minor = 0;
        if (m_Ioctl.GetDrvVersion(&major, &minor) != 1 || major < 1) {
            ShowErrorBox("The old system monitor driver version.", "Update the driver.");
            result = 0;
            PostQuitMessage(0);
        }
    }

    m_bSmiDriver = 0;
    if (result == 1) {
        if (m_SmiIoctl.GetSmiDrvHandle() == 0) {
            m_bSmiDriver = 1;
            // No disk error left over from an earlier run.
            m_Ioctl.SetIdeErr(0);
        } else {
            // Mirror monitoring is switched off for every program when there is no controller.
            CZR_Registry mirror("MIRROR");
            if (mirror.GetRegFlag("MIRROR") == ERROR_SUCCESS && std::strcmp(mirror.m_szValue, "1") == 0) {
                std::strcpy(mirror.m_szValue, "0");
                mirror.Write();
            }
        }
    }

    m_nDiskIdleCount = 0;
    std::memset(&m_osVersion, 0, sizeof m_osVersion);
    m_osVersion.dwOSVersionInfoSize = 148;
    GetVersionExA(&m_osVersion);

    LoadSmartTable();
    IdentifySmartDisks();
    for (SmartDisk& disk : m_SmartDisk) std::memset(disk.reported, 0, sizeof disk.reported);
    m_bTrayIcon = 0;
    return result;
}
