// CMonitorDlg: the main window of the monitor, owner of the driver channels, the error-action
// engine and the tray icon, and the one-second monitoring cycle.
#pragma once

#include "monitor_remote.h"
#include "remote_request.h"
#include "smart_monitor.h"

#include "hwctl.h"
#include "hwdev.h"

#include "diskhealth.h"

#include <memory>

#define MONITOR_ITEMS 10    // sensors 0..9 shown in the panel
#define WM_TRAY_NOTIFY (WM_USER + 1)
#define WM_REMOTE_REQUEST (WM_USER + 300)
#ifndef WM_QUERYDRAGICON
#define WM_QUERYDRAGICON 0x0037
#endif

// The engine with its popup window in reach: the main window shows and closes it.
class CMonitorEvent : public CZR_Event {
public:
    // The popup window when it exists, else null.
    CZR_PopupMesbox* GetPopup() const;
};

class CMonitorDlg : public CDialog {
public:
    explicit CMonitorDlg(CWnd* pParent = nullptr);
    ~CMonitorDlg() override;

    // Opens and checks the driver before the window exists; 1 when the monitor may run.
    int DriverCheck();
    // Creates the window from the template chosen by the constructor.
    virtual BOOL CreateMonitorWindow();
    BOOL DestroyWindow() override;

    void InitMonitorView();
    void MonitorCycle();
    int SetMasks();
    // Refreshes the hardware watchdog from the settings, as every pass does.
    void RefreshWatchdog();
    // An "Error Message" box shown from inside a pass: while it waits, the watchdog is still refreshed.
    void ShowPassErrorBox(const char* line1, const char* line2);
    void ShowNotice(const char* text);
    void CloseNotice();

    // The sensor panel.
    int ShowItemSetup(int i, int view);
    int ShowItemLimits(int i);
    int ShowItemValue(int i);
    void MarkItemError(int i, int ev, int view);
    void ShowWatchdogState(int state);

    // The mirror disk monitor.
    void ShowMirrorState(int view);
    void MirrorCheck(int view, int* buzzer);
    void DiskStandbyControl();

    // The SMART monitor.
    void LoadSmartTable();
    void FreeSmartTable();
    void IdentifySmartDisks();
    void SmartStep(int* buzzer);
    int EvaluateSmartDisk(int d, int* indicator);
    int WriteSmartLog(int d, const char* model, const SMARTATTRIBUTE* attrs);

    // Remote stations' requests (WM_USER+300): 0 done, 1 failed or refused, 3 not permitted.
    LRESULT OnRemoteRequest(WPARAM word, LPARAM value);

    // Takes the Remote RAS side; the window owns it.
    void SetRemote(std::unique_ptr<CMonitorRemote> remote);

    CQMX_Ioctl m_Ioctl;
    int m_bSmiDriver;
    CZR_Tasktray m_Tasktray;
    CQMX_SmiIoctl m_SmiIoctl;
    CListCtrl m_lstSmart;
    CButton m_btnClose;
    OSVERSIONINFOA m_osVersion;
    unsigned int m_nDiskIdleCount;
    HICON m_hIcon;
    int ErrorState;
    int m_nItemDisabled[MONITOR_ITEMS];
    UINT_PTR m_nTimerId;
    UINT m_nTimerElapse; // the period timer 1 was last started with
    CZR_Reset m_Reset;
    CZR_Wdt m_Wdt;
    CZR_Universal m_Universal;
    int m_bIdeErrSignalled;
    CMonitorEvent m_Event;
    std::unique_ptr<CMonitorRemote> m_pRemote;
    SmartRuleRecord* m_pSmartTable;
    int m_nSmartTableCount;
    unsigned int m_nSmartPollCount;
    CString m_strLogFolder;
    CRemoteRequest m_Request;
    SmartDisk m_SmartDisk[SMART_DISKS];
    int m_bTrayIcon;
    CDialog* m_pNoticeWindow;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    void OnBuzzerOff();
    void OnMinimize();
    void OnReset();
    void OnTrayNotify(LPARAM mouseMessage);
    void OnSizeMessage(UINT nType, int cx, int cy);
    void OnDestroyMessage();
    void LaunchMirrorViewer();
    // Error state, event-log record, actions and marks of one item in error; sets *buzzer when
    // the item asks for the buzzer.
    void RaiseError(int i, const char* section, int* buzzer);
    void EnterErrorState();
    void RepairTrayIcon(int view);
    const char* TrayTip(int view) const;
    void MoveFocusToMinimize();
    void SetMirrorField(int id, const char* text);
    int ReadSmartData(int d, SMARTATTRIBUTE* attrs, SMARTATTRTHRESHOLD* thresholds);
    const SmartRuleRecord* FindSmartRules(const char* model) const;
    // The NT platform from version 4 on: SMART and disk standby.
    bool IsNt4OrLater() const { return m_osVersion.dwPlatformId == 2 && m_osVersion.dwMajorVersion >= 4; }
};

// TRUE when the program was started with exactly the command line "administrator".
BOOL IsAdminMode();
