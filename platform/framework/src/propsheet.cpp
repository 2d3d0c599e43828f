#include "framework/propsheet.h"

#include "change_scope.h"

#include <algorithm>


namespace {

// The sheet's layout in pixels: a margin, the tab control around the pages, a row of buttons.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr DWORD kSheetStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

} // namespace

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate), m_nIDCaption(nIDCaption) {}

CPropertyPage::~CPropertyPage() = default;

BOOL CPropertyPage::OnSetActive() { return TRUE; }

// Saves the page's controls into its variables; a failed validation returns FALSE and keeps the
// page active.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Does not call EndDialog as the base class does, because closing is the sheet's job. The values
// were already saved by OnKillActive.
void CPropertyPage::OnOK() { m_bModified = FALSE; }

void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnApply() {
    // A page that overrides OnOK to store its settings gets the same work done on Apply.
    OnOK();
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) { m_bModified = changed; }

CString CPropertyPage::GetCaption() const {
    CString s;
    // The registered string comes first, then the caption of the page's template, and otherwise
    // the result is empty.
    if (m_nIDCaption && s.LoadString(m_nIDCaption)) return s;
    if (const auto* t = platform::ui::findDialogTemplate(static_cast<int>(m_nIDTemplate))) return CString(t->caption);
    return s;
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CDialog(0, pParentWnd), m_nActive(static_cast<int>(iSelectPage)) {
    m_strCaption.LoadString(nIDCaption);
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CDialog(0, pParentWnd), m_strCaption(pszCaption), m_nActive(static_cast<int>(iSelectPage)) {}

CPropertySheet::~CPropertySheet() {
    // Destroying the window here, and not in the base destructor, means m_tab and m_pages still
    // exist for messages sent meanwhile.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->m_pSheet = this;
    m_pages.push_back(page);
    // Before the window exists there is no tab control to fill; build inserts the labels of pages
    // added earlier.
    if (m_hWnd) m_tab.InsertItem(GetPageCount() - 1, page->GetCaption());
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    // Only the window goes; the page object stays with its owner.
    if (page->m_hWnd) page->DestroyWindow();
    m_pages.erase(m_pages.begin() + index);
    if (m_nActive >= GetPageCount()) m_nActive = std::max(0, GetPageCount() - 1);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_nActive); }

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

void CPropertySheet::SetTitle(LPCSTR title, UINT style) {
    m_strCaption = (style & PSH_PROPTITLE) ? CString("Properties for ") + title : CString(title);
    if (m_hWnd) SetWindowText(m_strCaption);
}

platform::ui::DialogTemplate CPropertySheet::sheetTemplate() const {
    platform::ui::DialogTemplate t;
    t.caption = m_strCaption.str();
    t.style = kSheetStyle;
    return t; // sized and filled in by build()
}

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty()) return -1;
    // With m_indirect set, the base class uses this template and does not look up the template id,
    // which is 0 for a sheet.
    m_indirect = sheetTemplate();
    return CDialog::DoModal();
}

BOOL CPropertySheet::Create(CWnd* pParentWnd) {
    if (m_pages.empty()) return FALSE;
    auto t = sheetTemplate();
    t.style |= WS_VISIBLE;
    return CreateIndirect(t, pParentWnd);
}

// What one message of the sheet makes its pages write (its OK, its Apply, a program's own buttons
// that save every page) is one change of the settings store: a program killed in the middle leaves
// the settings as they were, never the first pages saved and the last not.
LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    SheetChangeScope whole;
    if (message == WM_INITDIALOG) build();
    return CDialog::WindowProc(message, wParam, lParam);
}

void CPropertySheet::build() {
    // The page area is as large as the largest page.
    int pw = 0, ph = 0;
    for (CPropertyPage* p : m_pages) {
        if (const auto* t = platform::ui::findDialogTemplate(static_cast<int>(p->m_nIDTemplate))) {
            SIZE base = platform::ui::dialogBaseUnits(t->fontName, t->fontSize);
            pw = std::max(pw, MulDiv(t->cx, base.cx, 4));
            ph = std::max(ph, MulDiv(t->cy, base.cy, 8));
        }
    }
    // The sheet's own margins and buttons, in pixels of the dialog font's 6 x 13 base units, grow
    // with a wider face as the pages do.
    SIZE base = platform::ui::dialogBaseUnits();
    auto sx = [&](int v) { return MulDiv(v, base.cx, 6); };
    auto sy = [&](int v) { return MulDiv(v, base.cy, 13); };
    const int margin = sx(kMargin), buttonWidth = sx(kButtonWidth), buttonGap = sx(kButtonGap);
    const int buttonHeight = sy(kButtonHeight);
    RECT display{0, 0, pw, ph};
    // Every tab label is shown: tabs that do not fit one row take more rows, above the pages.
    m_tab.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | TCS_MULTILINE, RECT{0, 0, 0, 0}, this,
                 AFX_IDC_TAB_CONTROL);
#ifdef _WIN32
    // The platform's tab control draws in the font it is given (else the system's, wider), and counts
    // its rows at its own width: both are set before it is asked for its size.
    ::SendMessageA(m_tab.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()), FALSE);
    m_tab.MoveWindow(kMargin, kMargin, pw, ph);
#endif
    for (int i = 0; i < GetPageCount(); ++i) m_tab.InsertItem(i, m_pages[static_cast<size_t>(i)]->GetCaption());
    m_tab.AdjustRect(TRUE, &display);
    int tw = display.right - display.left, th = display.bottom - display.top;
    m_tab.MoveWindow(margin, margin, tw, th);

    struct Button {
        int id;
        const char* text;
    };
    std::vector<Button> buttons{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, "&Apply"});
    if (m_psh.dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, "Help"});
    int right = margin + tw;
    int top = margin + th + margin;
    // Without Apply its place stays free: OK and Cancel keep where they stand with it.
    int slots = static_cast<int>(buttons.size()) + ((m_psh.dwFlags & PSH_NOAPPLYNOW) ? 1 : 0);
    int x = right - slots * (buttonWidth + buttonGap) + buttonGap;
    HFONT font = GetFont();
    for (const Button& b : buttons) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND h =
            ::CreateWindowExA(0, "BUTTON", b.text, style, x, top, buttonWidth, buttonHeight, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<std::intptr_t>(b.id)), nullptr, nullptr);
        ::SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (b.id == ID_APPLY_NOW) ::EnableWindow(h, FALSE);
        x += buttonWidth + buttonGap;
    }
    RECT client{0, 0, right + margin, top + buttonHeight + margin};
    ::AdjustWindowRectEx(&client, GetStyle(), FALSE, GetExStyle());
    int w = client.right - client.left, h = client.bottom - client.top;
    ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2,
                   w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_nActive < 0 || m_nActive >= GetPageCount()) m_nActive = 0;
    int first = m_nActive;
    m_nActive = -1;
    showPage(first);
}

bool CPropertySheet::showPage(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page) return false;
    if (!page->m_hWnd) {
        // A page's window is made when its tab is first shown.
        const auto* t = platform::ui::findDialogTemplate(static_cast<int>(page->m_nIDTemplate));
        if (!t) return false;
        platform::ui::DialogTemplate pt = *t;
        // The page becomes a plain child without a frame of its own. It stays invisible until it
        // has been placed and OnSetActive has run.
        pt.style = (pt.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE | DS_CENTER)) |
                   WS_CHILD | DS_CONTROL;
        pt.x = pt.y = 0;
        if (!page->CreateIndirect(pt, this)) return false;
        // The page is a child of the sheet, not of the tab control, so the tab's screen rectangle
        // is converted to sheet coordinates and then shrunk to the area inside the labels.
        RECT tab{};
        m_tab.GetWindowRect(&tab);
        ScreenToClient(&tab);
        m_tab.AdjustRect(FALSE, &tab);
        ::SetWindowPos(page->m_hWnd, nullptr, tab.left, tab.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The old page is hidden only after the new one has a window, so a failed creation leaves the
    // sheet as it was.
    if (CPropertyPage* old = GetActivePage(); old && old != page && old->m_hWnd) old->ShowWindow(SW_HIDE);
    // Set before OnSetActive, so that a page asking the sheet there finds itself active. SetCurSel
    // sends no selection notifications and does not lead back into OnNotify.
    m_nActive = index;
    m_tab.SetCurSel(index);
    page->OnSetActive();
    page->ShowWindow(SW_SHOW);
    return true;
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    // Without a window the index is only remembered, and build opens that page.
    if (!m_hWnd) {
        m_nActive = index;
        return TRUE;
    }
    if (index == m_nActive) return TRUE;
    if (CPropertyPage* cur = GetActivePage(); cur && cur->m_hWnd && !cur->OnKillActive()) return FALSE;
    return showPage(index);
}

BOOL CPropertySheet::OnInitDialog() { return CDialog::OnInitDialog(); }

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 && GetPageCount() > 0) {
        int step = pMsg->wParam == VK_TAB     ? (::GetKeyState(VK_SHIFT) < 0 ? -1 : 1)
                   : pMsg->wParam == VK_NEXT  ? 1
                   : pMsg->wParam == VK_PRIOR ? -1
                                              : 0;
        if (step != 0) {
            int n = GetPageCount();
            SetActivePage((m_nActive + step + n) % n);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CPropertySheet::OnOK() {
    CPropertyPage* cur = GetActivePage();
    // A refusal keeps the sheet open before any page's OnOK has run.
    if (cur && cur->m_hWnd && !cur->OnKillActive()) return;
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd) p->OnOK();
    EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
    // OnKillActive is not asked here, so invalid entries do not prevent cancelling.
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd) p->OnCancel();
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The base class handles OK and Cancel and reaches the overrides above through virtual calls;
    // Apply is left for this method.
    if (CDialog::OnCommand(wParam, lParam)) return TRUE;
    if (LOWORD(wParam) == ID_APPLY_NOW && HIWORD(wParam) == BN_CLICKED) {
        CPropertyPage* cur = GetActivePage();
        // Returns TRUE even on refusal, because the command has been dealt with.
        if (cur && cur->m_hWnd && !cur->OnKillActive()) return TRUE;
        for (CPropertyPage* p : m_pages)
            if (p->m_hWnd) p->OnApply();
        return TRUE;
    }
    return FALSE;
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm && nm->hwndFrom == m_tab.m_hWnd) {
        // This arrives before the tab changes, and TRUE in *pResult forbids the change.
        if (nm->code == TCN_SELCHANGING) {
            // A page that refuses its entries keeps the tab.
            CPropertyPage* cur = GetActivePage();
            *pResult = cur && cur->m_hWnd && !cur->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        if (nm->code == TCN_SELCHANGE) {
            // The old page already agreed during TCN_SELCHANGING. Going through SetActivePage
            // would ask it a second time.
            showPage(m_tab.GetCurSel());
            *pResult = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}
