#include "sheet.h"

#include <string>

namespace {
constexpr UINT kSheetOK = 1101;
constexpr UINT kSheetCancel = 1102;
constexpr int kTimeoutEdit = 1043;
// Answers of the three-button question by position: Yes is the first, No the second. The third,
// Cancel, gives 5502, which OnSheetCancel matches with neither, so the sheet stays open.
constexpr int kYes = 5500, kNo = 5501;
} // namespace

// The comma expression registers the resources before the base constructor receives string id 103
// as its caption.
CZR_PropertySheet::CZR_PropertySheet(CWnd* pParentWnd) : CPropertySheet((RegisterSetupResources(), 103u), pParentWnd, 0) {
    m_pPageWdt = new CZR_PropertyPageWDT;
    m_pPageVolt = new CZR_PropertyPageVolt;
    m_pPageFan = new CZR_PropertyPageFan;
    m_pPageTemp = new CZR_PropertyPageTemp;
    m_pPageMisc = new CZR_PropertyPageMisc;
    m_pPageDIn0 = new CZR_PropertyPageDIn0;
    m_pPageDIn1 = new CZR_PropertyPageDIn1;
    m_pPageDIn2 = new CZR_PropertyPageDIn2;
    m_pPageDIn3 = new CZR_PropertyPageDIn3;
    m_pPageMirror = new CZR_PropertyPageMirror;
    m_pPageNetRas = new CZR_PropertyPageNetRas;
    m_pPageSmart = new CZR_PropertyPageSMART;
    // This order fixes the tab indexes: Watchdog is 0, Voltage 1, Remote Reset 4, Mirror Disk 9,
    // Remote RAS 10 and SMART 11.
    for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{m_pPageWdt, m_pPageVolt, m_pPageFan, m_pPageTemp, m_pPageMisc,
                                                                  m_pPageDIn0, m_pPageDIn1, m_pPageDIn2, m_pPageDIn3,
                                                                  m_pPageMirror, m_pPageNetRas, m_pPageSmart})
        AddPage(p);
    HandleCommand(kSheetOK, [this] { OnSheetOK(); });
    HandleCommand(kSheetCancel, [this] { OnSheetCancel(); });
    HandleSysCommand([this](UINT nID, LPARAM lParam) {
        // Windows uses the low four bits of a system command itself, so they are masked off before
        // the comparison: 0xF063 still counts as SC_CLOSE, 0xF060.
        if ((nID & 0xFFF0u) == SC_CLOSE) OnSheetCancel();
        else OnSysCommand(nID, lParam);
    });
}

CZR_PropertySheet::~CZR_PropertySheet() {
    // The window goes first, while the page objects its child windows belong to still exist.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    delete m_pPageWdt;
    delete m_pPageVolt;
    delete m_pPageFan;
    delete m_pPageTemp;
    delete m_pPageMisc;
    delete m_pPageMirror;
    delete m_pPageDIn0;
    delete m_pPageDIn1;
    delete m_pPageDIn2;
    delete m_pPageDIn3;
    delete m_pPageNetRas;
    delete m_pPageSmart;
    if (m_bDriverOpen) CloseDrvHandle();
    if (m_hScsiPort && m_hScsiPort != INVALID_HANDLE_VALUE) CloseSmiDrvHandle();
}

int CZR_PropertySheet::DriverCheck() {
    int retry = 0, wait = 0;
    CZR_Registry reg("RETRY");
    reg.GetRegRetryParam("RETRY", 20, &retry);
    reg.GetRegRetryParam("RETRY", 21, &wait);
    // The driver may still be starting: it is tried retry + 1 times, with a wait after each failure.
    int attempt = 0;
    do {
        if (GetDrvHandle() == 0) {
            m_bDriverOpen = true;
            break;
        }
        AfxReportDriverWait("Hwsentry", attempt + 1, retry > 0 ? retry + 1 : 1);
        // A stop request (SIGTERM) ends the wait at once: nobody is left to read a box.
        if (AfxSleepUnlessTerminated(static_cast<DWORD>(wait))) return 0;
        ++attempt;
    } while (attempt <= retry);
    if (!m_bDriverOpen) {
        SetupErrorBox(nullptr, "The system monitor driver not found.", "Install the latest driver.");
        PostQuitMessage(0);
        return 0;
    }
    int major = 0, minor = 0;
    if (GetDrvVersion(&major, &minor) != 1 || major < 1) {
        SetupErrorBox(nullptr, "The old system monitor driver version.", "Update the driver.");
        PostQuitMessage(0);
        return 0;
    }
    return 1;
}

INT_PTR CZR_PropertySheet::DoModal() {
    // Assigned rather than or-ed, so flags set earlier are dropped. PSH_NOAPPLYNOW removes the
    // Apply button.
    m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    return CPropertySheet::DoModal();
}

BOOL CZR_PropertySheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    m_hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(128));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The sheet's own buttons stand one and two pitches right of the standard OK.
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (ok && cancel) {
        RECT rcOK{}, rcCancel{};
        ok->GetWindowRect(&rcOK);
        cancel->GetWindowRect(&rcCancel);
        // If OK starts at x 100 and Cancel at 180, the pitch is 80 and the new buttons start at
        // 180 and 260. The shift is done in screen coordinates and converted to client coordinates
        // afterwards, as Create expects.
        int pitch = rcCancel.left - rcOK.left;
        RECT r1 = rcOK, r2 = rcOK;
        ::OffsetRect(&r1, pitch, 0);
        ::OffsetRect(&r2, 2 * pitch, 0);
        ScreenToClient(&r1);
        ScreenToClient(&r2);
        m_btnSheetOK.Create("OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r1, this, kSheetOK);
        m_btnSheetCancel.Create("Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r2, this, kSheetCancel);
        m_btnSheetOK.SetFont(ok->GetFont());
        m_btnSheetCancel.SetFont(ok->GetFont());
        // The platform leaves Apply's place free, so the shifted Cancel ends under the tabs' right
        // edge; a platform that does not would put it past the sheet's edge: the sheet then grows.
        RECT window{}, tabs{};
        int grow = 0;
        if (CWnd* tab = GetTabControl()) {
            tab->GetWindowRect(&tabs);
            ScreenToClient(&tabs);
            // Both edges are in client coordinates here. With r2 ending at 340 and the tabs at
            // 330, the sheet becomes 10 wider and moves 5 to the left, which keeps it centred
            // where it was.
            grow = r2.right - tabs.right;
        }
        if (grow > 0) {
            GetWindowRect(&window);
            SetWindowPos(nullptr, window.left - grow / 2, window.top, window.right - window.left + grow,
                         window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    for (int id : {IDOK, IDCANCEL, IDHELP})
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);

    // As with the driver, 0 means the handle was opened; the destructor closes it.
    if (GetSmiDrvHandle() == 0) m_pPageMirror->SetMirrorFound(1);
    return TRUE;
}

BOOL CZR_PropertySheet::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        // Escape never closes the sheet; Enter is the sheet's own OK.
        if (pMsg->wParam == VK_ESCAPE) return FALSE;
        // Returning here skips the base class, whose dialog handling would also press the default
        // button for this key.
        if (pMsg->wParam == VK_RETURN) {
            OnSheetOK();
            return FALSE;
        }
    }
    return CPropertySheet::PreTranslateMessage(pMsg);
}

void CZR_PropertySheet::ShowTimeoutError() {
    // Set before the box opens, because the box takes the focus away from the entry.
    m_pPageWdt->m_bErrorShown = 1;
    SetupErrorBox(this, "Please entry an integer between 5 and 255", " ");
    if (CWnd* edit = m_pPageWdt->GetDlgItem(kTimeoutEdit)) edit->SetFocus();
}

bool CZR_PropertySheet::ActivePageAccepts() {
    CPropertyPage* page = GetActivePage();
    // UpdateData(TRUE) copies the controls into the members and returns FALSE when a check refuses
    // an entry. A page without a window has no controls to copy and passes.
    return !page || page == m_pPageWdt || !page->m_hWnd || page->UpdateData(TRUE);
}

void CZR_PropertySheet::OnSheetOK() {
    // A click that reaches the sheet while one of its boxes is up (the entry's own check took the
    // focus away first) belongs to no question and is dropped.
    if (!IsWindowEnabled()) return;
    int value = 0;
    // CheckTimeout has already corrected the entry when it returns 0. The sheet stays open, so the
    // user sees the new number and must press OK again.
    if (!m_pPageWdt->CheckTimeout(&value)) {
        ShowTimeoutError();
        return;
    }
    if (!ActivePageAccepts()) return;
    SaveAllPages();
    EndDialog(IDOK);
}

void CZR_PropertySheet::OnSheetCancel() {
    if (!IsWindowEnabled()) return;
    int value = 0;
    if (!m_pPageWdt->CheckTimeout(&value)) {
        ShowTimeoutError();
        return;
    }
    // With nothing changed the sheet closes without a question.
    if (!IsAnyPageChanged()) {
        EndDialog(IDCANCEL);
        return;
    }
    if (CWnd* edit = m_pPageWdt->GetDlgItem(kTimeoutEdit)) edit->SetFocus();
    INT_PTR answer = SetupMessageBox(this, "Confirmation Message", "Save changes to the registry?", " ",
                                     {"Yes", "No", "Cancel"}, 1);
    if (answer == kYes) {
        // Even after Yes the page in front can refuse its entries; then nothing is saved and the
        // sheet stays open.
        if (!ActivePageAccepts()) return;
        SaveAllPages();
        EndDialog(kYes);
    } else if (answer == kNo) {
        EndDialog(kNo);
    }
}

int CZR_PropertySheet::SaveAllPages() {
    // Pages never shown are saved too, from their members, so these must have been loaded
    // beforehand.
    for (CZR_SetupPage* p : std::initializer_list<CZR_SetupPage*>{m_pPageWdt, m_pPageVolt, m_pPageFan, m_pPageTemp,
                                                                  m_pPageMisc, m_pPageMirror, m_pPageNetRas, m_pPageDIn0,
                                                                  m_pPageDIn1, m_pPageDIn2, m_pPageDIn3, m_pPageSmart})
        p->SaveSettings();
    return 1;
}

int CZR_PropertySheet::IsAnyPageChanged() {
    // Stops at the first page that reports a change; the rest are not asked.
    for (CZR_SetupPage* p : std::initializer_list<CZR_SetupPage*>{m_pPageWdt, m_pPageVolt, m_pPageFan, m_pPageTemp,
                                                                  m_pPageMisc, m_pPageNetRas, m_pPageDIn0, m_pPageDIn1,
                                                                  m_pPageDIn2, m_pPageDIn3, m_pPageMirror, m_pPageSmart})
        if (p->IsChanged()) return 1;
    return 0;
}
