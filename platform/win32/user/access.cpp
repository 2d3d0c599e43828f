// Reading the model for backends and automation, and input as a person gives it.
#include "model.h"

#include <windows.h>

#include <vector>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

WindowInfo infoOf(const Window& w) {
    WindowInfo i;
    i.hwnd = w.hwnd;
    i.parent = w.parent;
    i.threadId = w.thread;
    i.className = w.className;
    i.id = w.id;
    i.style = w.style;
    i.exStyle = w.exStyle;
    i.text = w.text;
    i.windowRect = screenRect(w);
    POINT o = clientOrigin(w);
    RECT f = frameOf(w);
    i.clientRect = RECT{o.x, o.y, i.windowRect.right - f.right, i.windowRect.bottom - f.bottom};
    i.enabled = !(w.style & WS_DISABLED);
    i.visible = (w.style & WS_VISIBLE) != 0;
    i.shown = shown(w);
    i.iconic = w.iconic;
    auto q = queueOf(w.thread);
    i.focused = q && q->focus == w.hwnd;
    i.checked = w.check;
    i.font = w.font;
    i.icon = w.icon;
    i.textLimit = w.textLimit;
    i.items = w.items;
    i.selection = w.selection;
    if (upper(w.className) == "SYSTABCONTROL32") i.itemRects = tabRows(w).rects;
    i.columns = w.columns;
    i.rows = w.rows;
    i.rangeLow = w.low;
    i.rangeHigh = w.high;
    i.position = w.pos;
    i.buddy = w.buddy;
    return i;
}

struct Post {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A person's gesture (a press and its release, a click, a typed text) is queued whole, in one step
// with the check that its window takes input. Posted one by one, the owner could act on the first
// part (a key-down that closes the window) before the rest was queued, and the gesture would be
// reported as refused though it was carried out. With `toFocus`, the gesture goes to the window of
// the target's thread that has the focus when it lies within the target (keys of a top-level window).
bool postGesture(HWND target, const std::vector<Post>& gesture, bool toFocus = false) {
    std::lock_guard lock(state().mutex);
    Window* w = find(target);
    if (!w || !takesInput(*w)) return false;
    auto q = queueOf(w->thread);
    if (!q) return false;
    HWND focus = target;
    if (toFocus && q->focus && find(q->focus) && (q->focus == target || isAncestor(target, q->focus)))
        focus = q->focus;
    for (const Post& p : gesture) postLocked(*q, toFocus ? focus : p.hwnd, p.msg, p.wParam, p.lParam);
    return true;
}

} // namespace

namespace platform::ui {

std::optional<WindowInfo> windowInfo(HWND hwnd) {
    std::lock_guard lock(state().mutex);
    Window* w = find(hwnd);
    if (!w) return std::nullopt;
    return infoOf(*w);
}

std::vector<WindowInfo> windows() {
    std::lock_guard lock(state().mutex);
    std::vector<WindowInfo> out;
    for (HWND h : state().order)
        if (Window* w = find(h)) out.push_back(infoOf(*w));
    return out;
}

std::vector<HWND> children(HWND parent) {
    std::lock_guard lock(state().mutex);
    std::vector<HWND> out;
    for (HWND h : state().order)
        if (Window* w = find(h); w && w->parent == parent && (w->style & WS_CHILD)) out.push_back(h);
    return out;
}

std::vector<TrayIcon> trayIcons() {
    std::lock_guard lock(state().mutex);
    return state().tray;
}

HWND focusOf(HWND topLevel) {
    std::lock_guard lock(state().mutex);
    Window* w = find(topLevel);
    auto q = w ? queueOf(w->thread) : nullptr;
    if (!q) return nullptr;
    if (q->focus && find(q->focus) && (q->focus == topLevel || isAncestor(topLevel, q->focus)))
        return q->focus;
    // Another window of the thread has it: the control this one gets it back on when activated.
    return w->lastFocus && find(w->lastFocus) && isAncestor(topLevel, w->lastFocus) ? w->lastFocus : nullptr;
}

HWND findTopLevel(const std::string& caption) {
    std::lock_guard lock(state().mutex);
    auto& order = state().order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Window* w = find(*it); w && !(w->style & WS_CHILD) && shown(*w) && w->text == caption) return w->hwnd;
    return nullptr;
}

namespace input {

bool click(HWND control) {
    return postGesture(control, {{control, WM_LBUTTONDOWN, 0, 0}, {control, WM_LBUTTONUP, 0, 0}});
}

bool type(HWND edit, const std::string& text, bool replace) {
    // A person clicks into the field first, which gives it the focus.
    std::vector<Post> gesture{{edit, WM_LBUTTONDOWN, 0, 0}, {edit, WM_LBUTTONUP, 0, 0}};
    if (replace) {
        gesture.push_back({edit, EM_SETSEL, 0, -1});
        gesture.push_back({edit, WM_CHAR, VK_BACK, 0});
    }
    for (char c : text) gesture.push_back({edit, WM_CHAR, static_cast<unsigned char>(c), 0});
    return postGesture(edit, gesture);
}

bool choose(HWND control, int index) {
    return postGesture(control, {{control, kInputChoose, static_cast<WPARAM>(index), 0}});
}

bool spin(HWND updown, int delta) {
    return postGesture(updown, {{updown, kInputSpin, static_cast<WPARAM>(static_cast<INT_PTR>(delta)), 0}});
}

bool key(HWND topLevel, UINT vk, bool shift, bool control, bool alt) {
    // With Alt held a key is a system key, its context code (bit 29) set.
    UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
    LPARAM context = alt ? (1 << 29) | 1 : 1;
    std::vector<Post> gesture{{topLevel, down, vk, context}, {topLevel, up, vk, context}};
    for (auto [held, modifier] : {std::pair{shift, VK_SHIFT}, std::pair{control, VK_CONTROL}}) {
        if (!held) continue;
        gesture.insert(gesture.begin(), {topLevel, down, static_cast<WPARAM>(modifier), context});
        gesture.push_back({topLevel, up, static_cast<WPARAM>(modifier), context});
    }
    if (alt) {
        gesture.insert(gesture.begin(), {topLevel, WM_SYSKEYDOWN, VK_MENU, context});
        gesture.push_back({topLevel, WM_KEYUP, VK_MENU, 1});
    }
    return postGesture(topLevel, gesture, true);
}

bool close(HWND topLevel) { return postGesture(topLevel, {{topLevel, WM_SYSCOMMAND, SC_CLOSE, 0}}); }

bool minimize(HWND topLevel) { return postGesture(topLevel, {{topLevel, WM_SYSCOMMAND, SC_MINIMIZE, 0}}); }

bool restore(HWND topLevel) {
    return postGesture(topLevel, {{topLevel, WM_SYSCOMMAND, SC_RESTORE, 0}});
}

bool trayDoubleClick(HWND hwnd, UINT id) {
    UINT callback = 0;
    {
        std::lock_guard lock(state().mutex);
        bool found = false;
        for (const TrayIcon& t : state().tray)
            if (t.hwnd == hwnd && t.id == id) {
                found = true;
                callback = t.callbackMessage;
            }
        if (!found || !callback) return false;
    }
    return PostMessageA(hwnd, callback, id, WM_LBUTTONDOWN) && PostMessageA(hwnd, callback, id, WM_LBUTTONUP) &&
           PostMessageA(hwnd, callback, id, WM_LBUTTONDBLCLK) && PostMessageA(hwnd, callback, id, WM_LBUTTONUP);
}

} // namespace input

} // namespace platform::ui
