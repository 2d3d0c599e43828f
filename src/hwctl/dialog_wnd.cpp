// Message routing of the library's modeless dialogs.
#include "hwctl/dialog_wnd.h"

// Ties a C++ object to a modeless dialog and turns window messages into calls of its handler
// methods. CreateModeless() passes the object to DialogProc(), which stores it in the window at
// WM_INITDIALOG and sets m_hWnd. Later messages find the object there, until WM_NCDESTROY breaks
// the link in both directions. The default OK, Cancel and close handlers only hide the window, so
// it can be shown again.
CZR_DialogWnd::CZR_DialogWnd(int templateId, HWND parent)
    : m_hWnd(nullptr), m_hParentWnd(parent), m_nIDTemplate(templateId) {}

CZR_DialogWnd::~CZR_DialogWnd() { DestroyWindow(); }

int CZR_DialogWnd::CreateModeless() {
    if (m_hWnd) return 0;
    HWND hwnd = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(m_nIDTemplate), m_hParentWnd, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
    // m_hWnd is already set by now, since WM_INITDIALOG is handled inside the creating call.
    return hwnd ? 1 : 0;
}

void CZR_DialogWnd::DestroyWindow() {
    // Destroying the window clears m_hWnd through WM_NCDESTROY, so calling this twice does no
    // harm.
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

BOOL CZR_DialogWnd::OnInitDialog() { return TRUE; }
void CZR_DialogWnd::OnOK() { ShowWindow(m_hWnd, SW_HIDE); }
void CZR_DialogWnd::OnCancel() { ShowWindow(m_hWnd, SW_HIDE); }
void CZR_DialogWnd::OnClose() { OnCancel(); }
void CZR_DialogWnd::OnCommand(int) {}
void CZR_DialogWnd::OnTimer(UINT_PTR) {}
void CZR_DialogWnd::OnShowWindow(BOOL) {}
HBRUSH CZR_DialogWnd::OnCtlColor(HDC, HWND) { return nullptr; }
void CZR_DialogWnd::OnDestroy() {}

INT_PTR CALLBACK CZR_DialogWnd::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CZR_DialogWnd* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CZR_DialogWnd*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, static_cast<LONG_PTR>(lParam));
        // Set before OnInitDialog(), so that the handler can already use the window.
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }
    self = reinterpret_cast<CZR_DialogWnd*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG has stored the object; they get default handling.
    if (!self) return FALSE;
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        if (LOWORD(wParam) == IDOK) self->OnOK();
        else if (LOWORD(wParam) == IDCANCEL) self->OnCancel();
        else self->OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_CLOSE: self->OnClose(); return TRUE;
    case WM_TIMER: self->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;
    // Returning FALSE lets the system go on with its own handling after the handler has run.
    case WM_SHOWWINDOW: self->OnShowWindow(static_cast<BOOL>(wParam)); return FALSE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // For these messages the brush itself is the return value; a null brush equals FALSE and
        // keeps the default colours.
        return reinterpret_cast<INT_PTR>(self->OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_DESTROY: self->OnDestroy(); return FALSE;
    case WM_NCDESTROY:
        // The object outlives its window; it must not reach a destroyed handle.
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    default: return FALSE;
    }
}
