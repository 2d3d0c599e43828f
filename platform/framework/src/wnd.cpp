/*
 * Ties window handles to CWnd objects and routes each message of a bound window to the object's
 * registered handlers. Creation leaves the object in a thread-local slot, the first message binds
 * it in a map shared by all threads, and AfxWndProc then looks it up there and calls WindowProc.
 * Whatever no handler takes goes through Default to the procedure that was in place before ours.
 * Keys and other queued messages pass AfxPreTranslateMessage first, which offers them to the
 * target window and its parents. The binding ends at WM_NCDESTROY, on Detach or with the object.
 */
#include "framework/wnd.h"
#include "framework/app.h"
#include "framework/ddx.h"
#include "framework/propsheet.h"

#include "change_scope.h"
#include "platform/service.h"
#if !defined(_WIN32)
#include "platform/guard.h"
#endif

#include "platform/ui.h"

#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

// The object of the window being created on this thread, bound at its first message.
thread_local CWnd* t_frameworkCreating = nullptr;

namespace {

constexpr const char* kFrameworkClass = "AfxWnd";

// Guards the map only, not the life of the objects in it: a pointer found there is used after the
// lock is released. The mutex is not recursive, so no CWnd call that looks up or unbinds may run
// while it is held.
std::mutex g_mapMutex;
std::unordered_map<HWND, CWnd*> g_permanent;

// Wrappers made by FromHandle for windows without an object of their own. The map owns them, so
// callers must not delete or keep them.
thread_local std::map<HWND, std::unique_ptr<CWnd>> t_temps;

struct CurrentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
};
// A stack, because a handler may send a message that is dispatched before its own returns. Default
// reads the top entry.
thread_local std::vector<CurrentMessage> t_current;

// Runs from bind, so a thread gets the hook with its first bound window. A thread with a
// CWinThread can override the filtering; any other goes straight to AfxPreTranslateMessage.
void ensureHook() {
    thread_local bool installed = false;
    if (installed) return;
    installed = true;
    platform::ui::setPreTranslateHook([](MSG& m) -> bool {
        CWinThread* t = AfxGetThread();
        return t ? t->PreTranslateMessage(&m) != FALSE : AfxPreTranslateMessage(&m) != FALSE;
    });
}

// The static initialiser runs once for the process, even when two threads create their first
// window together.
void ensureClass() {
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = AfxWndProc;
        wc.lpszClassName = kFrameworkClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
}

LRESULT dispatchTo(CWnd* wnd, HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    t_current.push_back({hwnd, msg, w, l});
    struct Pop {
        ~Pop() { t_current.pop_back(); }
    } pop; // also when the handler throws
    return wnd->WindowProc(msg, w, l);
}

// The window and dialog procedures are called across the C boundary: an exception of a handler ends
// there as the message's failure, with the error set (a window whose creation threw is not made).
LRESULT procedureFailed(UINT msg) noexcept {
#if defined(_WIN32)
    // The platform's own library has no handler to share.
    try {
        // Throws the exception being handled again, only to sort it by type. This works solely
        // inside a catch block, which is where both procedures call it.
        throw;
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        ::SetLastError(ERROR_INTERNAL_ERROR);
    }
#else
    platform::failedCall();
#endif
    // -1 from WM_CREATE makes CreateWindowExA return null, so CreateEx returns FALSE. For the
    // dialog procedure 0 means "not handled".
    return msg == WM_CREATE ? -1 : 0;
}

} // namespace

CWnd::CWnd() = default;

// Only a window whose procedure bind took charge of is touched. Temporary wrappers and attached
// objects just let go of the handle.
CWnd::~CWnd() {
    if (m_hWnd && ownsProcedure_ && ::IsWindow(m_hWnd)) {
        // The window must not outlive its object: its procedure would call into freed memory.
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        // Top-level windows and dialogs go with their object. Another child window stays, running
        // on its earlier procedure, until its parent destroys it.
        if (!(GetStyle() & WS_CHILD) || m_pfnSuper == DefDlgProcA) {
            HWND h = m_hWnd;
            // Clears m_hWnd, hence the copy in h, and takes the object out of the map before the
            // destruction sends its messages.
            unbind();
            ::DestroyWindow(h);
        }
    }
    unbind();
}

// With takeProcedure the window runs on another procedure, which is saved as the one behind ours
// and replaced. Without it the window already runs on AfxWndProc.
void CWnd::bind(HWND hwnd, bool takeProcedure) {
    ensureHook();
    m_hWnd = hwnd;
    {
        std::lock_guard lock(g_mapMutex);
        g_permanent[hwnd] = this;
    }
    if (takeProcedure) {
        m_pfnSuper = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
        // Keeping AfxWndProc as the procedure behind ours would make Default call back into the
        // same object without end.
        if (m_pfnSuper == AfxWndProc) m_pfnSuper = DefWindowProcA;
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
        ::SetWindowLongPtrA(hwnd, DWLP_DLGPROC, 0);
    } else if (!m_pfnSuper) {
        m_pfnSuper = DefWindowProcA;
    }
    ownsProcedure_ = true;
}

void CWnd::unbind() {
    if (!m_hWnd) return;
    std::lock_guard lock(g_mapMutex);
    auto it = g_permanent.find(m_hWnd);
    // The entry may belong to another object by now, for instance after a later Attach of the same
    // handle, and must then stay.
    if (it != g_permanent.end() && it->second == this) g_permanent.erase(it);
    m_hWnd = nullptr;
    ownsProcedure_ = false;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    std::lock_guard lock(g_mapMutex);
    auto it = g_permanent.find(hwnd);
    return it == g_permanent.end() ? nullptr : it->second;
}

// The permanent object wins over a cached wrapper, so an object attached after a wrapper was made
// is found from then on. A null handle gives nullptr.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    if (auto it = t_temps.find(hwnd); it != t_temps.end()) return it->second.get();
    // Temporary wrappers of windows that went away are dropped when a new one is made, which
    // keeps the map as small as the windows alive without a sweep on every lookup.
    for (auto it = t_temps.begin(); it != t_temps.end();)
        it = ::IsWindow(it->first) ? std::next(it) : t_temps.erase(it);
    auto& slot = t_temps[hwnd];
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
    return slot.get();
}

// Leaves the window's procedure alone: messages reach the handlers only if the window already runs
// on AfxWndProc, though PreTranslateMessage is offered queued ones either way. Fails for a null
// handle, or while the object holds a different window that still exists.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || (m_hWnd && ::IsWindow(m_hWnd) && m_hWnd != hwnd)) return FALSE;
    unbind();
    m_hWnd = hwnd;
    std::lock_guard lock(g_mapMutex);
    g_permanent[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    unbind();
    return h;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return h ? Attach(h) : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                    UINT id, LPVOID param) {
    ensureClass();
    if (!className) className = kFrameworkClass;
    // Windows sends messages before CreateWindowExA returns, so the object has to be findable
    // before its handle is known.
    t_frameworkCreating = this;
    // A child window's id travels in the menu argument. For other windows the id is dropped.
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)) : nullptr;
    HWND h = ::CreateWindowExA(exStyle, className, windowName, style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent ? parent->m_hWnd : nullptr, menu, nullptr, param);
    // Still set when the class has its own procedure or creation failed early; left there, the
    // next new window would be bound to this object.
    t_frameworkCreating = nullptr;
    if (!h) return FALSE;
    if (m_hWnd != h) bind(h, true); // a built-in class: its procedure stays behind ours
    return TRUE;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, className, windowName, style, rect, parent, id);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) try {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && t_frameworkCreating) {
        wnd = t_frameworkCreating;
        // Cleared before the message is handled, so that a child created in WM_CREATE does not
        // bind to its parent's object.
        t_frameworkCreating = nullptr;
        wnd->bind(hwnd, false);
    }
    if (!wnd) return DefWindowProcA(hwnd, msg, w, l);
    LRESULT r = dispatchTo(wnd, hwnd, msg, w, l);
    if (msg == WM_NCDESTROY) {
        wnd->unbind();
        // Comes last, after the unbinding, so an override may delete the object; nothing here
        // touches it afterwards.
        wnd->PostNcDestroy();
    }
    return r;
} catch (...) {
    return procedureFailed(msg);
}

INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) try {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && t_frameworkCreating) {
        wnd = t_frameworkCreating;
        t_frameworkCreating = nullptr;
        // Saves the dialog's window procedure as the one behind ours, so Default still gives the
        // standard dialog behaviour.
        wnd->bind(hwnd, true);
    }
    // Only the initialisation comes this way once the window procedure is ours.
    if (wnd && msg == WM_INITDIALOG) return dispatchTo(wnd, hwnd, msg, w, l);
    return FALSE;
} catch (...) {
    return procedureFailed(msg);
}

BOOL AfxPreTranslateMessage(MSG* pMsg) {
    // Seen by the main loop and by every modal loop alike, so that a box waiting for a person
    // does not hold the program's end back.
    if (!pMsg->hwnd && pMsg->message == WM_AFX_TERMINATE) {
        if (CWinApp* app = AfxGetApp(); app && ::GetCurrentThreadId() == app->m_nThreadID) {
            platform::service::stopping();
            app->OnTerminateSignal();
        }
        // Taken out of the queue on any thread, but only the main thread acts on it.
        return TRUE;
    }
    // A timer of the main thread runs: the program's work goes on (a service manager's watchdog
    // restarts a program whose main thread stalls, for example in a pass that never ends).
    if (pMsg->message == WM_TIMER)
        if (CWinApp* app = AfxGetApp(); app && ::GetCurrentThreadId() == app->m_nThreadID) platform::service::alive();
    // For a key in an edit field of a dialog, the field's object is asked first, then the
    // dialog's. The first TRUE ends the walk and the message is not dispatched.
    for (HWND h = pMsg->hwnd; h;) {
        if (CWnd* w = CWnd::FromHandlePermanent(h)) {
            // A sheet's key may save its pages (Enter as its OK): one change of the store, as for
            // each of its messages (propsheet.cpp).
            std::optional<SheetChangeScope> whole;
            if (dynamic_cast<CPropertySheet*>(w)) whole.emplace();
            if (w->PreTranslateMessage(pMsg)) return TRUE;
        }
        // GetParent would give the owner of a top-level window, so the walk stops here and a
        // dialog's keys do not reach the window that opened it.
        if (!(static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE)) & WS_CHILD)) break;
        h = ::GetParent(h);
    }
    return FALSE;
}

// Passes on the message as it was received. Outside a dispatch, or with no window, it does nothing
// and returns 0.
LRESULT CWnd::Default() {
    if (t_current.empty() || !m_hWnd) return 0;
    const CurrentMessage& m = t_current.back();
    return ::CallWindowProcA(m_pfnSuper ? m_pfnSuper : DefWindowProcA, m_hWnd, m.msg, m.w, m.l);
}

// A command or notification that nobody registered for still gets a chance in the handler table
// before Default. A handler found there replaces the default action unless it calls Default
// itself.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && OnCommand(wParam, lParam)) return 0;
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) return r;
    }
    auto it = handlers_.find(message);
    if (it != handlers_.end()) return it->second(wParam, lParam);
    return Default();
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// An exact id and code pair goes before the ranges; among overlapping ranges the first registered
// wins. With a range 1000 to 1010 and code 0, wParam 0x000003EB gives id 1003 and calls the
// handler with 1003. Both ends belong to the range.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    UINT id = LOWORD(wParam), code = HIWORD(wParam);
    auto it = commands_.find({id, code});
    if (it != commands_.end()) {
        auto handler = it->second; // the handler may change the table
        handler();
        return TRUE;
    }
    for (auto& [first, last, c, handler] : commandRanges_) {
        if (id >= first && id <= last && c == code) {
            auto h = handler;
            h(id);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (!nm) return FALSE;
    auto it = notifies_.find({static_cast<UINT>(nm->idFrom), nm->code});
    if (it == notifies_.end()) return FALSE;
    // Copied, as in OnCommand, so that the handler can replace its own entry while it runs.
    auto handler = it->second;
    handler(nm, pResult);
    return TRUE;
}

void CWnd::PostNcDestroy() {}

void CWnd::DoDataExchange(CDataExchange*) {}

// TRUE as the argument moves data from the controls to the members, FALSE the other way. The
// direction is carried by dx, and a failed check in DoDataExchange comes back as FALSE.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

// One handler per message: registering again replaces the earlier one, also when it came through
// one of the helpers below.
void CWnd::Handle(UINT message, Handler handler) { handlers_[message] = std::move(handler); }

void CWnd::HandleCommand(UINT id, std::function<void()> handler, UINT code) {
    commands_[{id, code}] = std::move(handler);
}

void CWnd::HandleCommandRange(UINT first, UINT last, std::function<void(UINT)> handler, UINT code) {
    commandRanges_.emplace_back(first, last, code, std::move(handler));
}

void CWnd::HandleNotify(UINT id, UINT code, std::function<void(NMHDR*, LRESULT*)> handler) {
    notifies_[{id, code}] = std::move(handler);
}

void CWnd::HandleTimer(std::function<void(UINT_PTR)> h) {
    Handle(WM_TIMER, [h = std::move(h)](WPARAM w, LPARAM) {
        h(w);
        return LRESULT{0};
    });
}

void CWnd::HandleShowWindow(std::function<void(BOOL, UINT)> h) {
    Handle(WM_SHOWWINDOW, [h = std::move(h)](WPARAM w, LPARAM l) {
        h(static_cast<BOOL>(w), static_cast<UINT>(l));
        return LRESULT{0};
    });
}

void CWnd::HandleCtlColor(std::function<HBRUSH(HDC, CWnd*, UINT)> h) {
    for (UINT m = WM_CTLCOLORMSGBOX; m <= WM_CTLCOLORSTATIC; ++m) {
        // Each message gets its own copy of h and its own number, counted from WM_CTLCOLORMSGBOX:
        // WM_CTLCOLORSTATIC, 0x138 - 0x132, arrives as 6, which is CTLCOLOR_STATIC.
        Handle(m, [h, m](WPARAM w, LPARAM l) {
            return reinterpret_cast<LRESULT>(
                h(reinterpret_cast<HDC>(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)), m - WM_CTLCOLORMSGBOX));
        });
    }
}

void CWnd::HandleDestroy(std::function<void()> h) {
    Handle(WM_DESTROY, [h = std::move(h)](WPARAM, LPARAM) {
        h();
        return LRESULT{0};
    });
}

// The window stays open unless the handler destroys it or calls Default.
void CWnd::HandleClose(std::function<void()> h) {
    Handle(WM_CLOSE, [h = std::move(h)](WPARAM, LPARAM) {
        h();
        return LRESULT{0};
    });
}

// The handler must pass commands it does not want to Default, or moving, sizing and closing from
// the frame stop working. The system uses the low four bits of the value, so mask with 0xFFF0
// before comparing.
void CWnd::HandleSysCommand(std::function<void(UINT, LPARAM)> h) {
    Handle(WM_SYSCOMMAND, [h = std::move(h)](WPARAM w, LPARAM l) {
        h(static_cast<UINT>(w), l);
        return LRESULT{0};
    });
}

void CWnd::HandleSize(std::function<void(UINT, int, int)> h) {
    Handle(WM_SIZE, [h = std::move(h)](WPARAM w, LPARAM l) {
        // Width is in the low word and height in the high one: 0x01E00280 is 640 by 480.
        h(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
        return LRESULT{0};
    });
}

// These base versions ignore their arguments and forward the message being dispatched, so an
// override cannot change it by passing other values.
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
HBRUSH CWnd::OnCtlColor(HDC, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }

CWnd* CWnd::GetDlgItem(int id) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h ? FromHandle(h) : nullptr;
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

void CWnd::GetWindowText(CString& text) const {
    int n = ::GetWindowTextLengthA(m_hWnd);
    // One more for the terminating null, which is cut off again below: "abc" needs 4 bytes and
    // ends as 3.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowTextA(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    text = CString(s);
}

// A missing control gives an empty text and 0, the same as an empty field.
int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    if (!h) {
        text.Empty();
        return 0;
    }
    FromHandle(h)->GetWindowText(text);
    return text.GetLength();
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

void CWnd::ScreenToClient(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ScreenToClient(m_hWnd, &a);
    ::ScreenToClient(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(LPRECT r) const {
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ::ClientToScreen(m_hWnd, &a);
    ::ClientToScreen(m_hWnd, &b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::MoveWindow(LPCRECT r, BOOL repaint) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    // A null handle here is HWND_TOP, so without SWP_NOZORDER in flags the window moves to the
    // front.
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::CenterWindow(CWnd* alternate) {
    RECT me{}, area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    GetWindowRect(&me);
    if (alternate && alternate->m_hWnd) alternate->GetWindowRect(&area);
    int w = me.right - me.left, h = me.bottom - me.top;
    // A window 400 wide over an area from 100 to 900 starts at 100 + (800 - 400) / 2 = 300.
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    // SetWindowPos places a child relative to its parent's client area, while the position so far
    // is in screen coordinates.
    if (GetStyle() & WS_CHILD) {
        POINT p{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetStyle();
    // A bit in both remove and add ends up set.
    DWORD n = (s & ~remove) | add;
    if (n == s) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
    // Only the caller's flags take effect, such as SWP_FRAMECHANGED to redraw a changed frame;
    // size, place and order stay.
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | flags);
    return TRUE;
}
