// CWnd: a window object bound to a window of the window layer, with a handler table in place of a
// message map. Handlers are lambdas or member functions, registered in the constructor.
#pragma once

#include "framework/api.h"
#include "framework/cstring.h"

#include <windows.h>

#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <utility>
#include <vector>

// Ties a C++ object to a native window and lets the object answer that window's messages.
// Registration calls such as HandleCommand fill tables kept in the object, while derived classes
// can instead override virtuals such as WindowProc and OnCommand. The inline window operations are
// thin calls on m_hWnd, so a window has to be bound first, for example by CreateEx or Attach.
// UpdateData and DoDataExchange move values between controls and members by way of a
// CDataExchange.
class CDataExchange;

class FRAMEWORK_API CWnd {
public:
    CWnd();
    virtual ~CWnd();
    // Not copyable: a copy would share the window handle, and handlers that captured the first
    // object's pointer would still call that object.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Null while no window is bound. The inline wrappers pass it on unchecked, and null has its
    // own meaning in some Win32 calls: PostMessage then posts to the calling thread's queue.
    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object bound to a window, or a temporary wrapper of this thread (kept while the window lives).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Binds an existing window (a control of a dialog) to this object without taking its procedure.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param = nullptr);
    BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    // Message handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE swallows the message: CWinThread::Run then skips both TranslateMessage and
    // DispatchMessageA.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // The low word of wParam is the id and the high word the notification code: 0x030003E9 is id
    // 1001 with code 0x0300 (EN_CHANGE).
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void PostNcDestroy();
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // The platform's handling of the message being handled now.
    LRESULT Default();

    using Handler = std::function<LRESULT(WPARAM, LPARAM)>;
    // The table has one slot per message, so an object cannot hold two handlers for the same
    // message.
    void Handle(UINT message, Handler handler);
    void HandleCommand(UINT id, std::function<void()> handler, UINT code = BN_CLICKED);
    void HandleCommandRange(UINT first, UINT last, std::function<void(UINT)> handler, UINT code = BN_CLICKED);
    void HandleNotify(UINT id, UINT code, std::function<void(NMHDR*, LRESULT*)> handler);
    void HandleTimer(std::function<void(UINT_PTR)> handler);
    void HandleShowWindow(std::function<void(BOOL, UINT)> handler);
    void HandleCtlColor(std::function<HBRUSH(HDC, CWnd*, UINT)> handler);
    void HandleDestroy(std::function<void()> handler);
    void HandleClose(std::function<void()> handler);
    void HandleSysCommand(std::function<void(UINT, LPARAM)> handler);
    void HandleSize(std::function<void(UINT, int, int)> handler);
    template <class T> void HandleCommand(UINT id, void (T::*member)(), UINT code = BN_CLICKED) {
        // The cast is unchecked, so this object must really be a T. Only the pointer is stored
        // here, which permits registering from a constructor.
        T* self = static_cast<T*>(this);
        // A lambda cannot match a member pointer, so this picks the std::function overload and
        // does not recurse.
        HandleCommand(id, [self, member] { (self->*member)(); }, code);
    }

    // The platform's default behaviour of the messages above, for handlers that call their base.
    void OnTimer(UINT_PTR nIDEvent);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    HBRUSH OnCtlColor(HDC hdc, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy();
    void OnClose();
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnSize(UINT nType, int cx, int cy);

    // Window operations.
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
    int GetDlgItemText(int id, CString& text) const;
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    // A three-state box can return 2 (BST_INDETERMINATE), so nonzero does not always mean checked.
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void ScreenToClient(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
    // A child's position is relative to its parent's client area, whereas GetWindowRect gives
    // screen coordinates; convert with the parent's ScreenToClient before passing them here.
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    // Centres the window on the screen (or on another window).
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void RedrawWindow() { ::InvalidateRect(m_hWnd, nullptr, TRUE); }
    // Without proc the timer arrives as WM_TIMER; with one, dispatching calls proc instead.
    // Reusing an id on the same window replaces its timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageA(m_hWnd, msg, w, l); }
    // Returns before the message is handled, so a pointer in l must outlive this call; SendMessage
    // waits for the result.
    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageA(m_hWnd, msg, w, l); }
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendDlgItemMessageA(m_hWnd, id, msg, w, l);
    }
    // The window does not take ownership: the font must stay alive while the window uses it.
    void SetFont(HFONT font, BOOL redraw = TRUE) { ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)); }
    HICON SetIcon(HICON icon, BOOL big);
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

protected:
    // The procedure the window had before it was bound (the class's own).
    WNDPROC m_pfnSuper = nullptr;

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    friend class CDialog;
    void bind(HWND hwnd, bool takeProcedure);
    void unbind();

    std::map<UINT, Handler> handlers_;
    std::map<std::pair<UINT, UINT>, std::function<void()>> commands_;
    // A range has no single key, so finding id 102 in the range 100 to 103 means comparing against
    // both bounds.
    std::vector<std::tuple<UINT, UINT, UINT, std::function<void(UINT)>>> commandRanges_;
    std::map<std::pair<UINT, UINT>, std::function<void(NMHDR*, LRESULT*)>> notifies_;
    // Owns its wrappers, so a pointer to one is dead once its entry or this object goes. Being
    // mutable, it can be filled from const methods.
    mutable std::map<HWND, std::unique_ptr<CWnd>> temps_;
    bool ownsProcedure_ = false;
};

FRAMEWORK_API LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// By Win32 convention a dialog procedure mostly returns whether it handled the message, whereas a
// window procedure returns the message's result.
FRAMEWORK_API INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// Walks from the message's window up to its top-level window, asking each bound object to pre-translate.
FRAMEWORK_API BOOL AfxPreTranslateMessage(MSG* pMsg);
