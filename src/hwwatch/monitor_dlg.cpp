// The main window: construction, initialisation, the view's starting state, the buttons and the
// way out. The monitoring pass is in monitor_cycle.cpp, the sensor fields in sensor_panel.cpp.
#include "monitor_dlg.h"

#include "monitor_msgbox.h"
#include "monitor_remote_ras.h"
#include "sensor_panel.h"
#include "templates.h"

#include <climits>
#include <cstring>

// The popup's window can be gone while m_pPopup is still set, so the handle is tested too; callers
// skip the popup on null.
CZR_PopupMesbox* CMonitorEvent::GetPopup() const {
    return m_pPopup && IsWindow(m_pPopup->GetSafeHwnd()) ? m_pPopup : nullptr;
}

namespace {

// The program's folder with its trailing separator, or "C:\" when the program's name is unknown.
CString ProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A return equal to the buffer size means the path was cut off, and a cut path could name a
    // wrong folder.
    if (n == 0 || n >= sizeof path) return "C:\\";
    std::string p(path, n);
    size_t cut = p.find_last_of("/\\");
    if (cut == std::string::npos) return "C:\\";
    // cut + 1 keeps the separator: "/opt/hw/hwwatch" has cut 7 and gives "/opt/hw/".
    return CString(p.substr(0, cut + 1));
}

} // namespace

// Only the object is set up here: the command line fixes the view and the handlers are registered,
// while the window comes with CreateMonitorWindow after DriverCheck. m_pRemote gets its window
// handle later, in OnInitDialog.
CMonitorDlg::CMonitorDlg(CWnd* pParent)
    : CDialog(IsAdminMode() ? IDD_MONITOR_ADMIN : IDD_MONITOR_USER, pParent), m_bSmiDriver(0), m_osVersion{},
      m_nDiskIdleCount(0), m_hIcon(nullptr), ErrorState(0), m_nItemDisabled{}, m_nTimerId(0), m_nTimerElapse(0),
      m_bIdeErrSignalled(0), m_pRemote(std::make_unique<CMonitorRemoteRas>(this)), m_pSmartTable(nullptr), m_nSmartTableCount(0),
      m_nSmartPollCount(0), m_SmartDisk{}, m_bTrayIcon(0),
      m_pNoticeWindow(nullptr) {
    RegisterMonitorResources();
    m_hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_MONITOR));
    m_strLogFolder = ProgramFolder();

    Handle(WM_QUERYDRAGICON, [this](WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); });
    Handle(WM_TRAY_NOTIFY, [this](WPARAM, LPARAM l) {
        OnTrayNotify(l);
        return LRESULT{0};
    });
    Handle(WM_REMOTE_REQUEST, [this](WPARAM w, LPARAM l) { return OnRemoteRequest(w, l); });
    HandleSize([this](UINT type, int cx, int cy) { OnSizeMessage(type, cx, cy); });
    // The timer id is ignored, so any timer message that reaches this handler runs a whole pass;
    // the watchdog keeper timer has its own callback for that reason.
    HandleTimer([this](UINT_PTR) { MonitorCycle(); });
    HandleDestroy([this] { OnDestroyMessage(); });
    HandleCommand(IDC_BUZZER_OFF, [this] { OnBuzzerOff(); });
    HandleCommand(IDC_MINIMIZE, [this] { OnMinimize(); });
    HandleCommand(IDC_RESET, [this] { OnReset(); });
    HandleCommand(IDC_CLOSE, [this] { OnCancel(); });
    HandleCommand(IDC_MRVIEW, [this] { LaunchMirrorViewer(); });
}

CMonitorDlg::~CMonitorDlg() {
    CloseNotice();
    delete m_pNoticeWindow;
    // The window goes before the channels are closed and the members die, because OnDestroyMessage
    // still uses m_Ioctl, m_Tasktray and m_pRemote.
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    // The channels never close themselves.
    m_Ioctl.CloseDrvHandle();
    if (m_bSmiDriver) m_SmiIoctl.CloseSmiDrvHandle();
    FreeSmartTable();
}

// m_pRemote is used without null checks, so null is replaced by a plain CMonitorRemote. Call this
// before the window is created, since OnInitDialog is where the window handle is handed over.
void CMonitorDlg::SetRemote(std::unique_ptr<CMonitorRemote> remote) {
    m_pRemote = remote ? std::move(remote) : std::make_unique<CMonitorRemote>();
}

BOOL CMonitorDlg::CreateMonitorWindow() { return Create(m_nIDTemplate, m_pParentWnd); }

void CMonitorDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SMART_LIST, m_lstSmart);
    DDX_Control(pDX, IDC_CLOSE, m_btnClose);
}

BOOL CMonitorDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which binds m_lstSmart; the columns cannot be inserted
    // before that.
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_pRemote->SetWindow(m_hWnd);
    m_lstSmart.InsertColumn(0, "Device No.", LVCFMT_LEFT, 70);
    m_lstSmart.InsertColumn(1, "Model", LVCFMT_LEFT, 220);
    m_lstSmart.InsertColumn(2, "Status", LVCFMT_LEFT, 80);
    InitMonitorView();
    return TRUE;
}

const char* CMonitorDlg::TrayTip(int view) const {
    return view ? "System Monitor Administrator" : "System Monitor User";
}

// Puts the view into its starting state, both for a new window and at the end of OnReset. It
// starts timer 1 itself, so a caller with a running timer stops it first, and ErrorState is left
// for the caller to clear.
void CMonitorDlg::InitMonitorView() {
    std::memset(m_Event.RecordedFlags, 0, sizeof m_Event.RecordedFlags);
    int view = IsAdminMode();
    GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(FALSE);
    GetDlgItem(IDC_RESET)->EnableWindow(FALSE);

    m_bTrayIcon = m_Tasktray.TasktrayInsert(88, m_hWnd, 0, 7, WM_TRAY_NOTIFY,
                                            LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_TRAY_NORMAL)),
                                            TrayTip(view));
    // A desktop without a notification area: the window waits minimised in the task bar instead,
    // the user's way to it until a tray comes (each pass tries the icon again).
    if (!m_bTrayIcon && !IsWindowVisible()) ShowWindow(SW_SHOWMINNOACTIVE);

    for (int i = 0; i < MONITOR_ITEMS; ++i) {
        ShowItemSetup(i, view);
        if (view) {
            ShowItemLimits(i);
            ShowItemValue(i);
        }
    }
    int wdt = 0;
    m_Ioctl.GetWdtStatus(&wdt);
    ShowWatchdogState(wdt);
    ShowMirrorState(view);

    m_pRemote->ResetRemoteStatusImage();
    for (int i = 0; i < MONITOR_ITEMS; ++i) m_pRemote->FillSensorImage(m_Ioctl, i, m_nItemDisabled[i]);
    m_pRemote->FillDigitalImage(m_Ioctl);
    m_pRemote->RemoteRasStep();

    if (IsNt4OrLater()) {
        // The first pass checks SMART at once.
        m_nSmartPollCount = UINT_MAX;
    } else if (m_lstSmart.m_hWnd) {
        m_lstSmart.EnableWindow(FALSE);
        if (m_lstSmart.GetItemCount() > 0) m_lstSmart.DeleteAllItems();
    }

    m_nTimerElapse = 1000;
    // From here on a nonzero m_nTimerId also tells OnDestroyMessage that monitoring has begun.
    m_nTimerId = SetTimer(1, m_nTimerElapse);
}

void CMonitorDlg::MoveFocusToMinimize() {
    if (CWnd* minimize = GetDlgItem(IDC_MINIMIZE))
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(minimize->m_hWnd), TRUE);
}

void CMonitorDlg::OnBuzzerOff() {
    CZR_Beep beep(nullptr);
    beep.StopBuzzer();
    GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(FALSE);
    // The focus must leave the button just disabled, or the keyboard would act on nothing.
    MoveFocusToMinimize();
}

void CMonitorDlg::OnMinimize() { ShowWindow(SW_MINIMIZE); }

// Takes the monitor back to its start once the user confirms. The timer is stopped and the errors
// are cleared before InitMonitorView draws the view anew and restarts the timer; a fault still
// present is raised again by a later pass.
void CMonitorDlg::OnReset() {
    if (!AskOkCancel(this, "Reset Message", "Reset Error Action?", " ", 1)) return;
    std::memset(m_Event.RecordedFlags, 0, sizeof m_Event.RecordedFlags);
    OnBuzzerOff();
    if (CZR_PopupMesbox* popup = m_Event.GetPopup()) popup->ClosePopupMsgbox();
    GetDlgItem(IDC_RESET)->EnableWindow(FALSE);
    MoveFocusToMinimize();
    KillTimer(m_nTimerId);
    ErrorState = 0;
    // MonitorCycle reads these events, so one left set would bring the error state back on the
    // next pass.
    for (int i = 0; i < CZR_EVENT_COUNT; ++i) m_Ioctl.ClearEvent(i);
    if (m_bIdeErrSignalled) m_Ioctl.SetIdeErr(0);
    m_bIdeErrSignalled = 0;
    m_Event.ClearEventFlag();
    m_Tasktray.TasktrayDelete();
    m_bTrayIcon = 0;
    InitMonitorView();
}

// The base OnCancel is not called: it is meant for modal dialogs, and this window is modeless and
// has to be destroyed.
void CMonitorDlg::OnCancel() {
    if (AskOkCancel(this, "Confirmation Message", "The system monitor is terminated.", "Are you sure?", 2))
        DestroyWindow();
}

void CMonitorDlg::OnTrayNotify(LPARAM mouseMessage) {
    if (static_cast<UINT>(mouseMessage) != WM_LBUTTONDBLCLK) return;
    BringWindowToTop();
    ShowWindow(SW_RESTORE);
    SetForegroundWindow();
}

void CMonitorDlg::OnSizeMessage(UINT nType, int cx, int cy) {
    OnSize(nType, cx, cy);
    // Minimised, the window lives in the tray; with no icon there it stays in the task bar.
    if (IsIconic() && m_bTrayIcon) {
        ShowWindow(SW_HIDE);
        if (CZR_PopupMesbox* popup = m_Event.GetPopup()) popup->ChkShowWindow(SW_SHOW);
    }
    UpdateWindow();
}

void CMonitorDlg::LaunchMirrorViewer() {
    // Whether the viewer could be started is not told.
    ShellExecuteA(m_hWnd, "open", "mrview.exe", nullptr, ".\\", SW_SHOWNORMAL);
}

BOOL CMonitorDlg::DestroyWindow() {
    FreeSmartTable();
    CloseNotice();
    return CDialog::DestroyWindow();
}

// m_nTimerId tells two ways out apart. Nonzero: monitoring had begun, so the watchdog is stopped,
// as no pass will refresh it any more, and the icon is removed. Zero: the window went before that,
// and the quit message is posted at once.
void CMonitorDlg::OnDestroyMessage() {
    OnDestroy();
    if (m_nTimerId != 0) {
        KillTimer(m_nTimerId);
        m_Ioctl.StopWdt();
        m_Tasktray.TasktrayDelete();
    } else {
        PostQuitMessage(0);
    }
    m_pRemote->StopRemoteRas();
    // This framework does not end the message loop by itself when the main window goes.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        if (m_nTimerId != 0) PostQuitMessage(0);
    }
    // Cleared last, because the test above relies on it to keep the quit message from being posted
    // twice.
    m_nTimerId = 0;
}

// Shows the text without waiting for an answer. Object and window are kept for the next notice;
// after CloseNotice just the window is made again.
void CMonitorDlg::ShowNotice(const char* text) {
    if (!m_pNoticeWindow) {
        m_pNoticeWindow = new CDialog();
        m_pNoticeWindow->HandleCommand(IDOK, [this] { m_pNoticeWindow->ShowWindow(SW_HIDE); });
    }
    if (!m_pNoticeWindow->m_hWnd && !m_pNoticeWindow->Create(IDD_NOTICE, nullptr)) return;
    m_pNoticeWindow->SendDlgItemMessage(IDC_NOTICE_ICON, STM_SETICON,
                                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)));
    m_pNoticeWindow->SetDlgItemText(IDC_NOTICE_TEXT, text);
    m_pNoticeWindow->ShowWindow(SW_SHOW);
    SetActiveWindow(m_pNoticeWindow->m_hWnd);
}

void CMonitorDlg::CloseNotice() {
    if (m_pNoticeWindow && m_pNoticeWindow->m_hWnd) m_pNoticeWindow->DestroyWindow();
}
