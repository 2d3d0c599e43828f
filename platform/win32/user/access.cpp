// Reading the model for backends and automation, and input as a person gives it.
#include "model.h"

#include <windows.h>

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

// The target of input: a window that is shown and enabled, with its whole chain of parents.
bool usable(HWND h) {
    std::lock_guard lock(state().mutex);
    Window* w = find(h);
    return w && takesInput(*w);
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

HWND findTopLevel(const std::string& caption) {
    std::lock_guard lock(state().mutex);
    auto& order = state().order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Window* w = find(*it); w && !(w->style & WS_CHILD) && shown(*w) && w->text == caption) return w->hwnd;
    return nullptr;
}

namespace input {

bool click(HWND control) {
    if (!usable(control)) return false;
    return PostMessageA(control, WM_LBUTTONDOWN, 0, 0) && PostMessageA(control, WM_LBUTTONUP, 0, 0);
}

bool type(HWND edit, const std::string& text, bool replace) {
    if (!usable(edit)) return false;
    // A person clicks into the field first, which gives it the focus.
    PostMessageA(edit, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(edit, WM_LBUTTONUP, 0, 0);
    if (replace) {
        PostMessageA(edit, EM_SETSEL, 0, -1);
        PostMessageA(edit, WM_CHAR, VK_BACK, 0);
    }
    for (char c : text) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
    return true;
}

bool choose(HWND control, int index) {
    if (!usable(control)) return false;
    return PostMessageA(control, kInputChoose, static_cast<WPARAM>(index), 0);
}

bool spin(HWND updown, int delta) {
    if (!usable(updown)) return false;
    return PostMessageA(updown, kInputSpin, static_cast<WPARAM>(static_cast<INT_PTR>(delta)), 0);
}

bool key(HWND topLevel, UINT vk, bool shift) {
    if (!usable(topLevel)) return false;
    HWND target = topLevel;
    {
        std::lock_guard lock(state().mutex);
        Window* w = find(topLevel);
        auto q = w ? queueOf(w->thread) : nullptr;
        if (q && q->focus && find(q->focus) && (q->focus == topLevel || isAncestor(topLevel, q->focus)))
            target = q->focus;
    }
    if (shift && !PostMessageA(target, WM_KEYDOWN, VK_SHIFT, 1)) return false;
    bool posted = PostMessageA(target, WM_KEYDOWN, vk, 1) && PostMessageA(target, WM_KEYUP, vk, 1);
    if (shift) posted = PostMessageA(target, WM_KEYUP, VK_SHIFT, 1) && posted;
    return posted;
}

bool close(HWND topLevel) {
    if (!usable(topLevel)) return false;
    return PostMessageA(topLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool minimize(HWND topLevel) {
    if (!usable(topLevel)) return false;
    return PostMessageA(topLevel, WM_SYSCOMMAND, SC_MINIMIZE, 0);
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
