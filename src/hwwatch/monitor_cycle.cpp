// The monitoring pass run by timer 1, and the raising of an item's error.
#include "monitor_dlg.h"

#include "monitor_msgbox.h"
#include "sensor_panel.h"
#include "templates.h"

#include <cstdio>

namespace {

// Not timer 1: every message of that one runs a whole pass.
constexpr UINT_PTR kWatchdogKeeperTimer = 2;

// Runs on the window's own thread, from the message loop of the open box. A handle with no
// CMonitorDlg attached yields null, and that tick does nothing.
void CALLBACK KeepWatchdogAlive(HWND hwnd, UINT, UINT_PTR, DWORD) {
    if (auto* dlg = dynamic_cast<CMonitorDlg*>(CWnd::FromHandlePermanent(hwnd))) dlg->RefreshWatchdog();
}

} // namespace

void CMonitorDlg::RefreshWatchdog() {
    int counter = 0;
    m_Wdt.SetCounter(&counter);
    m_Ioctl.SetWdtCounter(counter);
}

void CMonitorDlg::ShowPassErrorBox(const char* line1, const char* line2) {
    // The pass, and with it the watchdog's refresh, waits for a person who on an unattended box never
    // comes: the box must not be what resets the machine.
    UINT_PTR keeper = ::SetTimer(m_hWnd, kWatchdogKeeperTimer, 1000, KeepWatchdogAlive);
    ShowErrorBox(line1, line2);
    // A timer that could not be started returns 0: the box is still shown, and there is nothing to
    // stop.
    if (keeper) ::KillTimer(m_hWnd, kWatchdogKeeperTimer);
}

// Run on every pass, not just at start-up, so that the driver's masks follow the settings while
// the monitor runs. The result is always 1.
int CMonitorDlg::SetMasks() {
    int mask = 0;
    for (int k = 1; k <= 4; ++k) {
        m_Wdt.SetMask(k, &mask);
        m_Ioctl.SetWdtDOutMask(k, mask);
    }
    m_Wdt.SetMask(6, &mask);
    m_Ioctl.SetWdtResetMask(mask);
    for (int k = 1; k <= 4; ++k) {
        m_Universal.GetDinMaskFromReg(k, &mask);
        m_Ioctl.SetDInMask(k, mask);
    }
    m_Reset.SetMask(&mask);
    m_Ioctl.SetResetMask(mask);
    return 1;
}

// m_bTrayIcon is 0 at start-up and after a failed tray call. Modify is tried first because the
// icon may still exist; only when that fails is it inserted. If both fail, the flag stays 0 and
// the next pass tries again.
void CMonitorDlg::RepairTrayIcon(int view) {
    if (m_bTrayIcon != 0) return;
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(ErrorState == 1 ? IDI_TRAY_ERROR : IDI_TRAY_NORMAL));
    int r = m_Tasktray.TasktrayModify(88, m_hWnd, 0, 7, WM_TRAY_NOTIFY, icon, TrayTip(view));
    if (r == 0) r = m_Tasktray.TasktrayInsert(88, m_hWnd, 0, 7, WM_TRAY_NOTIFY, icon, TrayTip(view));
    m_bTrayIcon = r;
}

// Only the first error gets past the check. If the tray call fails here, m_bTrayIcon becomes 0 and
// RepairTrayIcon puts up the error icon on a later pass, as ErrorState is already 1.
void CMonitorDlg::EnterErrorState() {
    if (ErrorState != 0) return;
    ErrorState = 1;
    m_bTrayIcon = m_Tasktray.TasktrayModify(88, m_hWnd, 0, 7, WM_TRAY_NOTIFY,
                                            LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_TRAY_ERROR)),
                                            TrayTip(IsAdminMode()));
    GetDlgItem(IDC_RESET)->EnableWindow(TRUE);
}

void CMonitorDlg::RaiseError(int i, const char* section, int* buzzer) {
    EnterErrorState();
    CZR_Registry reg(section);
    int e = 0, f = 0;
    // The switches are judged by the text of the last successful read.
    reg.GetRegEventFlag(section);
    // Has to follow its own read directly: after the next GetRegFlag the text judged would be that
    // of the other switch.
    reg.GetRegBuffChk(&e);
    reg.GetRegFlag(section);
    reg.GetRegBuffChk(&f);
    // One record per item until its flag is cleared. With either switch off the flag stays 0, so
    // an error that lasts is still recorded once both are on.
    if (e == 1 && f == 1 && m_Event.RecordedFlags[i] == 0) {
        m_Event.RecordEventViewer(i);
        m_Event.RecordedFlags[i] = 1;
    }
    if (m_Event.ChkEvent(1, i) == 1) {
        GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(TRUE);
        *buzzer = 1;
    }
    // Set whatever the record and buzzer switches say.
    m_pRemote->SetImageErrorBit(i);
}

void CMonitorDlg::RecordStoreProblem(LONG error) {
    CString text = "Settings store: " + SystemErrorText(static_cast<DWORD>(error)) +
                   "; the monitor works without its settings until the store is repaired.";
    std::fprintf(stderr, "hwwatch: %s\n", static_cast<const char*>(text));
    m_Event.RecordEventViewerSmart(MONITOR_RECORD_STORE, 0, nullptr, text);
}

// Compares with the state last reported, so a log that fails the same way for 100 passes gives one
// line, not 100.
void CMonitorDlg::ReportRecordState() {
    DWORD error = m_Event.GetRecordError();
    int dropped = m_Event.GetDroppedRecords();
    if (error == m_dwRecordError && dropped == m_nRecordsDropped) return;
    if (error != ERROR_SUCCESS && error != m_dwRecordError)
        std::fprintf(stderr, "hwwatch: the event log takes no records: %s; %d kept to write when it does\n",
                     static_cast<const char*>(SystemErrorText(error)), m_Event.GetKeptRecords());
    else if (error == ERROR_SUCCESS)
        std::fprintf(stderr, "hwwatch: the event log takes records again; the kept ones are written\n");
    // Prints the running total: going from 3 to 5 reports 5, not 2.
    if (dropped != m_nRecordsDropped)
        std::fprintf(stderr, "hwwatch: the event log takes no records: %d given up, too many were kept\n", dropped);
    m_dwRecordError = error;
    m_nRecordsDropped = dropped;
}

void CMonitorDlg::MonitorCycle() {
    Default();
    CZR_Beep beep(nullptr);
    GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(beep.GetStartBuzzerFlag() == 1);
    // Stopped for the length of the pass: a box opened inside it runs a message loop, and a timer
    // 1 message there would start a second pass within the first.
    KillTimer(m_nTimerId);
    m_Event.RetryRecords();

    SetMasks();
    RefreshWatchdog();

    int view = IsAdminMode();
    RepairTrayIcon(view);
    if (view) {
        int wdt = 0;
        if (m_Ioctl.GetWdtStatus(&wdt) == 1) ShowWatchdogState(wdt);
        for (int i = 0; i < MONITOR_ITEMS; ++i) ShowItemValue(i);
    }
    m_pRemote->UpdateErrorSwitch();

    // Shared by the mirror, SMART and item checks; RaiseError only ever sets it, so several errors
    // in one pass lead to a single StartBuzzer.
    int buzzer = 0;
    if (m_bSmiDriver) MirrorCheck(view, &buzzer);
    if (IsNt4OrLater()) SmartStep(&buzzer);
    for (int i = 0; i < CZR_EVENT_COUNT; ++i) {
        int ev = 0;
        // An item whose read fails keeps its mark and raises nothing in this pass.
        if (m_Ioctl.GetEvent(i, &ev) == 1) {
            if (i < MONITOR_ITEMS || i == 15) MarkItemError(i, ev, view);
            if (ev == 1) RaiseError(i, CZR_ItemSection(i), &buzzer);
        }
        m_pRemote->RefreshImageEnableBit(i);
    }

    if (buzzer) m_Event.StartBuzzer();
    int shutdown = m_Event.StartShutdown();
    // Cleared only after StartShutdown has run; its result is kept in the local, which picks the
    // timer period below.
    m_Event.SetShutdownStartFlag(0);

    for (int i = 0; i < MONITOR_ITEMS; ++i) m_pRemote->FillSensorImage(m_Ioctl, i, m_nItemDisabled[i]);
    m_pRemote->FillDigitalImage(m_Ioctl);
    // Comes after the image is filled, so that the step finds this pass's readings and error bits.
    m_pRemote->RemoteRasStep();
    if (IsNt4OrLater() && m_bSmiDriver) DiskStandbyControl();
    ReportRecordState();

    // A shutdown under way stretches the period so the system can go down undisturbed.
    m_nTimerElapse = shutdown == 1 ? 10000 : 1000;
    // The period counts from the end of the pass: one that takes 300 ms starts again about 1.3 s
    // after it began.
    m_nTimerId = SetTimer(1, m_nTimerElapse);
}
