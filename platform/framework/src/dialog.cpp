#include "framework/app.h"
#include "framework/dialog.h"

#if defined(_WIN32)
#include "dialog_templates.h"
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern thread_local CWnd* t_frameworkCreating;

namespace {

// Hands the object to the window procedure hook for the window about to be created.
void setCreating(CWnd* wnd);

#if !defined(_WIN32)
// A message box: a modal top-level dialog of texts and push buttons only. Headless, it is also
// told on stderr as one line, "program: caption: text", because nobody may be looking at the
// automation socket. Without a display a box with a single button is answered with it at once:
// there is nothing to choose, and a program must not wait forever on a box nobody can see.
void tellBox(HWND box) {
    if (platform::ui::backend().name() != "headless") return;
    std::string text;
    std::vector<HWND> buttons;
    for (HWND c : platform::ui::children(box)) {
        auto info = platform::ui::windowInfo(c);
        if (!info || !info->visible) continue;
        if (info->className == "STATIC") {
            std::string line = info->text;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            while (!line.empty() && line.front() == ' ') line.erase(0, 1);
            if (line.empty()) continue;
            if (!text.empty()) text += ' ';
            text += line;
        } else if (info->className == "BUTTON" && (info->style & 0x0F) <= BS_DEFPUSHBUTTON) {
            buttons.push_back(c);
        } else {
            return; // a dialog with fields to fill is a window to work in, not a box
        }
    }
    if (buttons.empty()) return;
    auto caption = platform::ui::windowInfo(box);
    CWinApp* app = AfxGetApp();
    std::string line = (app ? std::string(app->m_pszAppName) : std::string()) + ": " +
                       (caption ? caption->text : std::string()) + ": " + text + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (buttons.size() == 1 && platform::ui::noDisplay())
        ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(buttons[0]), BN_CLICKED),
                       reinterpret_cast<LPARAM>(buttons[0]));
}
#endif

} // namespace

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

HWND CDialog::ownerForModal() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) return m_pParentWnd->m_hWnd;
    // Without a parent the box belongs to the program's main window, as the framework does.
    CWnd* main = AfxGetMainWnd();
    if (main && main->m_hWnd && ::IsWindow(main->m_hWnd) && main->m_hWnd != m_hWnd) {
        HWND h = main->m_hWnd;
        while (static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE)) & WS_CHILD) h = ::GetParent(h);
        return h;
    }
    return nullptr;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    const platform::ui::DialogTemplate* t = platform::ui::findDialogTemplate(static_cast<int>(nIDTemplate));
    if (!t) return FALSE;
    return CreateIndirect(*t, m_pParentWnd);
}

BOOL CDialog::CreateIndirect(const platform::ui::DialogTemplate& tmpl, CWnd* pParentWnd) {
    if (pParentWnd) m_pParentWnd = pParentWnd;
    m_bModal = false;
    setCreating(this);
    HWND h = platform::ui::createDialogIndirect(tmpl, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, AfxDlgProc,
                                                reinterpret_cast<LPARAM>(this));
    setCreating(nullptr);
    return h != nullptr;
}

INT_PTR CDialog::DoModal() {
    platform::ui::DialogTemplate tmpl;
    if (m_indirect) {
        tmpl = *m_indirect;
    } else {
        const platform::ui::DialogTemplate* t = platform::ui::findDialogTemplate(static_cast<int>(m_nIDTemplate));
        if (!t) return -1;
        tmpl = *t;
    }
    tmpl.style &= ~WS_VISIBLE; // the modal loop shows it after initialisation
    HWND owner = ownerForModal();
    m_bModal = true;
    setCreating(this);
#if defined(_WIN32)
    // The platform's own modal loop, dialog manager and EndDialog.
    INT_PTR r = framework::windows::dialogBox(tmpl, owner, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    setCreating(nullptr);
#else
    HWND h = platform::ui::createDialogIndirect(tmpl, owner, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    setCreating(nullptr);
    if (!h) {
        m_bModal = false;
        return -1;
    }
    if (!(static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE)) & WS_CHILD)) tellBox(h);
    INT_PTR r = platform::ui::runModalLoop(h);
#endif
    m_bModal = false;
    return r;
}

void CDialog::EndDialog(int nResult) {
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    // Keys only, and only for a top-level dialog: a child dialog (a page) leaves them to its sheet.
    if (pMsg->message < WM_KEYDOWN || pMsg->message > WM_SYSKEYDOWN + 5) return FALSE;
    if (GetStyle() & WS_CHILD) return FALSE;
    return ::IsDialogMessageA(m_hWnd, pMsg);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

void CDialog::GotoDlgCtrl(CWnd* ctl) const {
    if (ctl) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), TRUE);
}

namespace {

void setCreating(CWnd* wnd) { t_frameworkCreating = wnd; }

constexpr int kMessageIcon = 0x14; // the icon control of the framework's message box

// The system icon of an MB_ICON style, or null without one.
LPCSTR messageIcon(UINT type) {
    switch (type & 0xF0u) {
    case 0x10u:
        return IDI_HAND;
    case 0x20u:
        return IDI_QUESTION;
    case 0x30u:
        return IDI_EXCLAMATION;
    case 0x40u:
        return IDI_ASTERISK;
    default:
        return nullptr;
    }
}

// The framework's message box: built at run time, sized to its text, with the icon its style asks
// for left of the text.
class MessageBoxDialog : public CDialog {
public:
    MessageBoxDialog(const char* text, UINT type) : text_(text ? text : ""), icon_(messageIcon(type)) {
        platform::ui::DialogTemplate t;
        t.caption = AfxGetApp() && *AfxGetApp()->m_pszAppName ? AfxGetApp()->m_pszAppName : "Message";
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        int textWidth = std::clamp(static_cast<int>(text_.size()) * 4, 120, 400);
        int textLeft = icon_ ? 7 + 21 + 7 : 7; // a 32-pixel icon is 21 x 20 units
        t.cx = textLeft + textWidth + 7;
        t.cy = 52;
        t.controls = {
            {0xFFFF, "STATIC", text_, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textLeft, 7, textWidth, 16},
            {IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, (t.cx - 50) / 2, 31, 50, 14}};
        if (icon_) t.controls.push_back({kMessageIcon, "STATIC", "", WS_VISIBLE | SS_ICON, 7, 7, 21, 20});
        m_indirect = t;
    }
    BOOL OnInitDialog() override {
        if (icon_)
            ::SendDlgItemMessageA(m_hWnd, kMessageIcon, STM_SETICON,
                                  reinterpret_cast<WPARAM>(::LoadIconA(nullptr, icon_)), 0);
        return CDialog::OnInitDialog();
    }

private:
    std::string text_;
    LPCSTR icon_;
};

} // namespace

int AfxMessageBox(LPCSTR text, UINT type) {
    MessageBoxDialog box(text, type);
    INT_PTR r = box.DoModal();
    return r == IDOK ? IDOK : IDCANCEL;
}
