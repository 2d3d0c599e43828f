// Windows as data: creation, destruction, text, state, showing and the default window procedure.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

// Keeps windows as records in one shared state: a class table, a handle-to-window map and a list
// of handles that doubles as the z-order, all read and changed under one mutex. Focus, the active
// window and timers sit in per-thread queues instead. A typical call takes the lock, looks the
// handle up, changes the record, releases the lock, and then sends messages and calls notify.
// Window procedures run in those messages and may call back in here or destroy the window, so a
// handle is looked up again after them. What a window procedure doesn't handle itself ends in
// DefWindowProcA, which stores text, font and icons.
HWND g_desktop = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10));

// Sends WM_SIZE with the client size packed as the message expects, width in the low word and
// height in the high word: 300 by 200 becomes 0x00C8012C. The caller must not hold the state lock,
// since the window procedure runs here.
void sizeMessage(HWND hwnd, WPARAM kind) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(rc.right, rc.bottom));
}

// Focus leaves a window that goes away or is hidden for its parent, as the platform does.
void dropFocusFrom(HWND hwnd) {
    HWND parent = nullptr;
    bool had = false;
    {
        std::lock_guard lock(state().mutex);
        auto q = currentQueue();
        // The focus counts as lost when it is on the window or anywhere below it. Only the calling
        // thread's queue is looked at.
        if (q->focus && (q->focus == hwnd || isAncestor(hwnd, q->focus))) {
            had = true;
            Window* w = find(hwnd);
            // Only a child hands the focus to its parent. For a top-level window the parent field
            // names its owner, which doesn't get the focus, so the focus is cleared.
            parent = w && (w->style & WS_CHILD) ? w->parent : nullptr;
        }
    }
    // SetFocus takes the lock itself and sends messages, so it has to wait until the block above
    // has released it.
    if (had) SetFocus(parent);
}

} // namespace

// Stores a class under its upper-cased name, so "Edit" and "EDIT" are the same class and the
// second registration fails. The result is never 0 on success for the first classes: in an empty
// table the count after insertion is 1, which gives 0xC001.
WIN32_API WORD WINAPI RegisterClassA(const WNDCLASSA* wc) try {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = state();
    std::unique_lock lock(s.mutex);
    std::string key = upper(wc->lpszClassName);
    if (s.classes.count(key)) {
        lock.unlock();
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WNDCLASSA copy = *wc;
    // The name and menu strings belong to the caller and may be gone after this call, so the
    // stored copy drops both pointers. The name as it was spelled goes to classNames, from where
    // createWindow takes it.
    copy.lpszClassName = nullptr;
    copy.lpszMenuName = nullptr;
    s.classes[key] = copy;
    s.classNames[key] = wc->lpszClassName;
    return static_cast<WORD>(0xC000 + s.classes.size());
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) try {
    if (!name) return FALSE;
    std::lock_guard lock(state().mutex);
    // Existing windows keep working after this, because createWindow copied the procedure, class
    // name and icon into each window.
    return state().classes.erase(upper(name)) ? TRUE : FALSE;
}
WIN32_CATCH(FALSE)

namespace platform::ui::detail {

// Creation with the dialog fields set before the first message arrives.
HWND createWindow(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menu, LPVOID param, DLGPROC dlgProc) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    auto q = currentQueue();
    auto cls = s.classes.find(upper(className ? className : ""));
    if (cls == s.classes.end()) {
        lock.unlock();
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* p = parent ? find(parent) : nullptr;
    // A child can't exist without a live parent. A top-level window with an unknown parent handle
    // is still created, just without an owner.
    if ((style & WS_CHILD) && !p) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->hwnd = reinterpret_cast<HWND>(newHandle());
    // The window belongs to the thread that creates it. DestroyWindow and SetFocus refuse calls
    // for it from other threads.
    w->thread = q->id;
    w->className = s.classNames[cls->first];
    w->proc = cls->second.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    // The text argument may be a small integer resource id instead of a pointer. Reading it as a
    // string would access a bad address, so it becomes empty text.
    w->text = text && !IS_INTRESOURCE(text) ? text : "";
    w->parent = p ? p->hwnd : nullptr;
    // For a child the menu argument carries the control id; for other windows it is a real menu
    // handle and the id stays 0.
    w->id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu)) : 0;
    w->icon = cls->second.hIcon;
    // The default marker in x or cx decides for the pair, whatever y or cy holds. With x =
    // CW_USEDEFAULT, y = 50, cx = 200 and cy = 100, the rectangle becomes 0, 0, 200, 100. It holds
    // edges, not a size.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (cx == CW_USEDEFAULT) cx = cy = 0;
    w->rect = RECT{x, y, x + cx, y + cy};
    w->dlgProc = dlgProc;
    w->dialog = dlgProc != nullptr || w->className == "#32770";
    HWND hwnd = w->hwnd;
    // The record must be in the table before the first message, because the window procedure gets
    // this handle and may use it at once.
    s.windows[hwnd] = w;
    s.order.push_back(hwnd);
    lock.unlock();

    notify(hwnd, Change::Created);
    // The structure lists height before width and y before x. The values are those left after the
    // defaults were replaced, while text and className are still the caller's own pointers, good
    // only during the call.
    CREATESTRUCTA cs{param, nullptr, menu, parent, cy, cx, y, x, static_cast<LONG>(style), text, className, exStyle};
    // The window procedure can veto its creation by returning 0 here or -1 from WM_CREATE.
    // DefWindowProcA returns TRUE for WM_NCCREATE, so a procedure that handles this message must
    // forward it or return nonzero itself.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        {
            std::lock_guard relock(s.mutex);
            // ShowWindow acts on a change of visibility. With the bit still set it would see a
            // window already shown and send neither WM_SHOWWINDOW nor the Shown notification. The
            // lookup can fail if the window was destroyed during WM_CREATE.
            if (Window* cw = find(hwnd)) cw->style &= ~WS_VISIBLE;
        }
        ShowWindow(hwnd, SW_SHOW);
    }
    return hwnd;
}

} // namespace platform::ui::detail

WIN32_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                      int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                      HINSTANCE, LPVOID lpParam) try {
    // No dialog procedure is passed, so a window made this way counts as a dialog only if its
    // class is "#32770".
    return createWindow(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                        lpParam, nullptr);
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI DestroyWindow(HWND hWnd) try {
    auto& s = state();
    std::vector<HWND> tree; // the window, then its children and owned windows, parents first
    {
        std::unique_lock lock(s.mutex);
        Window* w = find(hWnd);
        if (!w) {
            lock.unlock();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->thread != GetCurrentThreadId()) {
            lock.unlock();
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        tree.push_back(hWnd);
        // The list grows while it is walked, so the outer loop uses an index, which stays valid
        // when the vector reallocates. If A holds B and B holds C, step 0 adds B and step 1 adds
        // C. The search in the list keeps a handle from being added twice.
        for (size_t i = 0; i < tree.size(); ++i)
            for (HWND h : s.order)
                if (Window* c = find(h); c && c->parent == tree[i] && std::find(tree.begin(), tree.end(), h) == tree.end())
                    tree.push_back(h);
    }
    // The focus moves away while the window still exists, so that it can still receive
    // WM_KILLFOCUS.
    dropFocusFrom(hWnd);
    {
        std::lock_guard lock(s.mutex);
        if (Window* w = find(hWnd)) w->style &= ~WS_VISIBLE;
    }
    notify(hWnd, Change::Shown);
    // WM_DESTROY runs from parents to children and WM_NCDESTROY back from children to parents: A,
    // B, C and then C, B, A. The records stay in the table throughout, so handlers can still read
    // text, user data and child windows.
    for (HWND h : tree) SendMessageA(h, WM_DESTROY, 0, 0);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) SendMessageA(*it, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(s.mutex);
        for (HWND h : tree) {
            auto it = s.windows.find(h);
            // A handler may already have destroyed part of the tree with its own DestroyWindow
            // call, so missing entries are passed over.
            if (it == s.windows.end()) continue;
            if (auto q = queueOf(it->second->thread)) {
                auto& t = q->timers;
                // Timers of the window go with it, or they would stay queued for a handle that no
                // longer exists.
                t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == h; }), t.end());
                if (q->active == h) q->active = nullptr;
            }
            // The record is held by shared pointer. Code that still holds one can tell from this
            // flag that the window is gone from the table.
            it->second->destroyed = true;
            s.windows.erase(it);
            s.order.erase(std::remove(s.order.begin(), s.order.end(), h), s.order.end());
        }
    }
    // By now the handles are plain values: a receiver of this notification can no longer look the
    // window up.
    for (HWND h : tree) notify(h, Change::Destroyed);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI IsWindow(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    return find(hWnd) != nullptr;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    return isAncestor(hWndParent, hWnd);
}
WIN32_CATCH(FALSE)

WIN32_API HWND WINAPI GetParent(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    // The same field serves both kinds of window: the parent of a child, or the owner of a
    // top-level window.
    return w ? w->parent : nullptr;
}
WIN32_CATCH(nullptr)

WIN32_API HWND WINAPI GetDesktopWindow(void) try { return g_desktop; }
WIN32_CATCH(nullptr)

WIN32_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD pid) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    if (!w) return 0;
    // The process id is written only for a known window; otherwise the caller's variable keeps its
    // old value.
    if (pid) *pid = static_cast<DWORD>(getpid());
    return w->thread;
}
WIN32_CATCH(0)

WIN32_API HWND WINAPI FindWindowA(LPCSTR cls, LPCSTR name) try {
    std::lock_guard lock(state().mutex);
    auto& s = state();
    // Returns the first top-level window in list order that passes both filters. A null class or
    // title matches everything; the class is compared without regard to case, the title exactly.
    for (HWND h : s.order) {
        Window* w = find(h);
        if (!w || (w->style & WS_CHILD)) continue;
        if (cls && !IS_INTRESOURCE(cls) && upper(w->className) != upper(cls)) continue;
        if (name && w->text != name) continue;
        return h;
    }
    return nullptr;
}
WIN32_CATCH(nullptr)

WIN32_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int index) try {
    std::unique_lock lock(state().mutex);
    Window* w = find(hWnd);
    if (!w) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    // The dialog slots read as 0 in a window that isn't a dialog, without an error. As 0 is also a
    // valid value, only the last error tells a failed call from a stored zero.
    case DWLP_MSGRESULT: return w->dialog ? w->dlgResult : 0;
    case DWLP_DLGPROC: return w->dialog ? reinterpret_cast<LONG_PTR>(w->dlgProc) : 0;
    case DWLP_USER: return w->dialog ? w->dlgUser : 0;
    default: break;
    }
    lock.unlock();
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}
WIN32_CATCH(0)

WIN32_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int index, LONG_PTR value) try {
    LONG_PTR old = 0;
    Change change = Change::State;
    {
        std::unique_lock lock(state().mutex);
        Window* w = find(hWnd);
        if (!w) {
            lock.unlock();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Style, extended style and id leave the switch and reach notify below. The other slots
        // return from inside it, with no notification. The parent can be read through
        // GetWindowLongPtrA but not set here: GWLP_HWNDPARENT ends in the default case.
        switch (index) {
        case GWL_STYLE:
            old = static_cast<LONG_PTR>(w->style);
            // The bits are stored as they come. Changing WS_VISIBLE or WS_DISABLED this way sends
            // no WM_SHOWWINDOW or WM_ENABLE and doesn't move the focus, unlike ShowWindow and
            // EnableWindow.
            w->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWL_ID:
            old = w->id;
            w->id = static_cast<int>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWLP_WNDPROC:
            // A caller that replaces the procedure needs the old one, to pass on messages through
            // CallWindowProcA.
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case DWLP_MSGRESULT:
            old = w->dlgResult;
            w->dlgResult = value;
            return old;
        case DWLP_DLGPROC:
            old = reinterpret_cast<LONG_PTR>(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(value);
            return old;
        case DWLP_USER:
            old = w->dlgUser;
            w->dlgUser = value;
            return old;
        default:
            lock.unlock();
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    notify(hWnd, change);
    return old;
}
WIN32_CATCH(0)

WIN32_API LONG WINAPI GetWindowLongA(HWND hWnd, int index) try {
    return static_cast<LONG>(GetWindowLongPtrA(hWnd, index));
}
WIN32_CATCH(0)

WIN32_API LONG WINAPI SetWindowLongA(HWND hWnd, int index, LONG value) try {
    // Styles are bit sets and are widened without a sign: WS_POPUP, 0x80000000, must not turn into
    // 0xFFFFFFFF80000000. Other values keep their sign, so -1 stays -1.
    LONG_PTR v = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, index, v));
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI ShowWindow(HWND hWnd, int cmd) try {
    auto& s = state();
    // The old state is saved now because handlers run before it is used. The result of ShowWindow
    // is the former visibility, not success.
    bool wasVisible, wasIconic, child;
    {
        std::unique_lock lock(s.mutex);
        Window* w = find(hWnd);
        if (!w) {
            lock.unlock();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        wasIconic = w->iconic;
        child = (w->style & WS_CHILD) != 0;
    }
    bool show = cmd != SW_HIDE;
    bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
    // SW_SHOW is in neither group, so it makes a minimized window visible but leaves it minimized.
    bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL;
    // Sent only on a real change, and before the style bit is switched, so the handler still sees
    // the old state.
    if (show != wasVisible) SendMessageA(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show) dropFocusFrom(hWnd);
    HWND focusTo = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // WM_SHOWWINDOW or the focus change may have destroyed the window, so the earlier pointer
        // can't be reused.
        Window* w = find(hWnd);
        if (!w) return wasVisible;
        if (show) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        if (minimize) w->iconic = true;
        if (restore) w->iconic = false;
        // Activation of a top-level window gives the focus back to where it was inside it.
        bool activate = show && !child && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE;
        if (activate && w->thread == GetCurrentThreadId()) {
            auto q = currentQueue();
            q->active = hWnd;
            // Focus already inside the window stays where it is. Otherwise it goes to the
            // remembered child if that still exists, or else to the window itself.
            if (!q->focus || (q->focus != hWnd && !isAncestor(hWnd, q->focus))) {
                focusTo = w->lastFocus && find(w->lastFocus) ? w->lastFocus : hWnd;
            }
        }
    }
    if (show != wasVisible) notify(hWnd, Change::Shown);
    // Size messages follow real transitions only: minimizing a window that is already minimized
    // sends none.
    if (minimize && !wasIconic) sizeMessage(hWnd, SIZE_MINIMIZED);
    if (restore && wasIconic) sizeMessage(hWnd, SIZE_RESTORED);
    // With no remembered child, a window that has a dialog procedure gives the focus to its first
    // tab stop rather than keeping it. Both calls run outside the lock, since GetWindowLongPtrA
    // takes it itself.
    if (focusTo == hWnd && GetWindowLongPtrA(hWnd, DWLP_DLGPROC)) {
        if (HWND first = GetNextDlgTabItem(hWnd, nullptr, FALSE)) focusTo = first;
    }
    if (focusTo) SetFocus(focusTo);
    return wasVisible;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI IsWindowVisible(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    return w && shown(*w);
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI IsIconic(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    return w && w->iconic;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL enable) try {
    bool wasDisabled;
    {
        std::lock_guard lock(state().mutex);
        Window* w = find(hWnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    // Nothing to do if the window is already in the wanted state. Disabling an enabled window
    // compares false with true and goes on; enabling it compares false with false and returns. The
    // result is whether it was disabled before.
    if (wasDisabled == !enable) return wasDisabled;
    // A disabled window must not keep the keyboard, so the focus leaves it or its children before
    // WM_ENABLE arrives.
    if (!enable) dropFocusFrom(hWnd);
    SendMessageA(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    notify(hWnd, Change::State);
    return wasDisabled;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI IsWindowEnabled(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    // Only the window's own bit counts: a child of a disabled parent still reports as enabled.
    return w && !(w->style & WS_DISABLED);
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR text) try {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text travels as a message so that the window procedure can react to it or replace it;
    // DefWindowProcA does the storing.
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}
WIN32_CATCH(FALSE)

WIN32_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR buffer, int size) try {
    std::unique_lock lock(state().mutex);
    Window* w = find(hWnd);
    if (!w) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    int n = 0;
    // Copies the stored text directly, without sending WM_GETTEXT, so a window procedure that
    // answers that message itself isn't asked.
    copyText(w->text, buffer, size, &n);
    return n;
}
WIN32_CATCH(0)

WIN32_API int WINAPI GetWindowTextLengthA(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI UpdateWindow(HWND hWnd) try { return IsWindow(hWnd); }
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) try {
    if (hWnd && !IsWindow(hWnd)) return FALSE;
    // The rectangle and the erase flag are ignored: the content of the whole window is reported as
    // changed. A null handle succeeds without any notification.
    if (hWnd) notify(hWnd, Change::Content);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI SetForegroundWindow(HWND hWnd) try { return BringWindowToTop(hWnd); }
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI BringWindowToTop(HWND hWnd) try {
    {
        std::lock_guard lock(state().mutex);
        auto& s = state();
        if (!find(hWnd)) return FALSE;
        // Z-order is the order of the list: the last window is on top.
        s.order.erase(std::remove(s.order.begin(), s.order.end(), hWnd), s.order.end());
        // Raising A in the order A, B, C gives B, C, A. Only this handle moves; its children keep
        // their places in the list.
        s.order.push_back(hWnd);
    }
    notify(hWnd, Change::Geometry);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API HWND WINAPI SetActiveWindow(HWND hWnd) try {
    std::lock_guard lock(state().mutex);
    auto q = currentQueue();
    HWND old = q->active;
    // An unknown or null handle leaves the active window as it was; the caller gets the previous
    // one either way.
    if (find(hWnd)) q->active = hWnd;
    return old;
}
WIN32_CATCH(nullptr)

WIN32_API HWND WINAPI GetActiveWindow(void) try {
    std::lock_guard lock(state().mutex);
    return currentQueue()->active;
}
WIN32_CATCH(nullptr)

WIN32_API HWND WINAPI SetFocus(HWND hWnd) try {
    HWND old;
    {
        std::unique_lock lock(state().mutex);
        auto q = currentQueue();
        old = q->focus;
        if (hWnd) {
            Window* w = find(hWnd);
            if (!w) {
                lock.unlock();
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // Each thread's queue has its own focus, so a window of another thread can't be put
            // into this one.
            if (w->thread != q->id) {
                lock.unlock();
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
        }
        if (old == hWnd) return old;
        // Set before the messages go out, so a handler that calls GetFocus already sees the new
        // window.
        q->focus = hWnd;
        // Clearing the focus leaves lastFocus alone. That is why hiding a dialog doesn't lose its
        // place: with the focus in edit E, hiding clears the queue's focus, and the next
        // ShowWindow finds E again.
        if (hWnd) {
            // The dialog remembers its focus, to give it back when it is shown again.
            if (Window* top = find(topLevelOf(hWnd)); top && top->hwnd != hWnd) top->lastFocus = hWnd;
            // Climbs from child to parent, so nested dialogs each remember the same control. The
            // climb ends at the first window without WS_CHILD, so owners aren't touched.
            for (Window* p = find(hWnd); p && (p->style & WS_CHILD);) {
                p = find(p->parent);
                if (p && p->dialog) p->lastFocus = hWnd;
            }
        }
    }
    // Each side learns of the other: the loser gets the new handle and the winner the old one. The
    // old window may be gone by now, hence the check.
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd) SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (old) notify(old, Change::Focus);
    if (hWnd) notify(hWnd, Change::Focus);
    return old;
}
WIN32_CATCH(nullptr)

WIN32_API HWND WINAPI GetFocus(void) try {
    std::lock_guard lock(state().mutex);
    auto q = currentQueue();
    // DestroyWindow moves the focus away before its messages but doesn't reset it when it erases
    // the records. A handler may have set it again in between, so a dead handle is cleared here on
    // the next read.
    if (q->focus && !find(q->focus)) q->focus = nullptr;
    return q->focus;
}
WIN32_CATCH(nullptr)

WIN32_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam,
                                         LPARAM lParam) try {
    return proc ? proc(hWnd, Msg, wParam, lParam) : 0;
}
WIN32_CATCH(0)

WIN32_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) try {
    auto& s = state();
    switch (Msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
        {
            std::lock_guard lock(s.mutex);
            Window* w = find(hWnd);
            if (!w) return FALSE;
            // A null pointer clears the text. A window procedure that handles WM_SETTEXT must
            // forward it here if the stored text is to change.
            w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        }
        notify(hWnd, Change::Text);
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(s.mutex);
        Window* w = find(hWnd);
        if (!w) return 0;
        int n = 0;
        copyText(w->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam), &n);
        return n;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(s.mutex);
        Window* w = find(hWnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
        {
            std::lock_guard lock(s.mutex);
            if (Window* w = find(hWnd)) w->font = reinterpret_cast<HFONT>(wParam);
        }
        // The low word of lParam is the redraw flag: without it the font is stored but no content
        // change is reported.
        if (LOWORD(lParam)) notify(hWnd, Change::Content);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard lock(s.mutex);
        Window* w = find(hWnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETICON: {
        HICON old = nullptr;
        {
            std::lock_guard lock(s.mutex);
            Window* w = find(hWnd);
            if (!w) return 0;
            // The reference points into the window record, so it is used only under the lock. The
            // old icon goes back to the sender and isn't freed here.
            HICON& slot = wParam == ICON_SMALL ? w->smallIcon : w->icon;
            old = slot;
            slot = reinterpret_cast<HICON>(lParam);
        }
        notify(hWnd, Change::Content);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        std::lock_guard lock(s.mutex);
        Window* w = find(hWnd);
        return w ? reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? w->smallIcon : w->icon) : 0;
    }
    // Closing destroys the window unless its procedure handles WM_CLOSE and doesn't forward it.
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing: 0xF063 becomes 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE rather than straight to DestroyWindow, so that the program can
        // still refuse.
        case SC_CLOSE: SendMessageA(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // wParam carries the control's device context, and the returned brush paints its
        // background. Edit fields get the window colour, the other kinds the button face. System
        // colour brushes belong to the system and must not be deleted by the receiver.
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(Msg == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE));
    default: return 0;
    }
}
WIN32_CATCH(0)
