// The window tree as the tests look at it, read from the platform's own windows: the fields a
// window itself answers (class, text, id, styles, rectangles, state); what only the window layer
// on Linux keeps (fonts, list rows, tray icons) is left at its default. children() is the
// framework's (platform/framework/windows), which its dialogs use as well.
#include "platform/ui.h"

#include <windows.h>

#include <commctrl.h>

namespace platform::ui {
namespace {

std::string textOf(HWND h) {
    char text[512] = {};
    GetWindowTextA(h, text, sizeof text);
    return text;
}

// Asks a control for the text of one of its items, `item` being its LVCOLUMNA, LVITEMA or TCITEMA.
template <class Item> std::string itemText(HWND h, UINT message, int index, Item& item) {
    char text[256] = {};
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(h, message, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    item.pszText = nullptr;
    return text;
}

BOOL CALLBACK collect(HWND h, LPARAM out) {
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
    return TRUE;
}

} // namespace

std::optional<WindowInfo> windowInfo(HWND h) {
    if (!IsWindow(h)) return std::nullopt;
    WindowInfo w;
    w.hwnd = h;
    DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    w.parent = style & WS_CHILD ? GetParent(h) : GetWindow(h, GW_OWNER);
    w.threadId = GetWindowThreadProcessId(h, nullptr);
    char cls[256] = {};
    GetClassNameA(h, cls, sizeof cls);
    w.className = cls;
    w.id = style & WS_CHILD ? GetDlgCtrlID(h) : 0;
    w.style = style;
    w.exStyle = static_cast<DWORD>(GetWindowLongA(h, GWL_EXSTYLE));
    w.text = textOf(h);
    GetWindowRect(h, &w.windowRect);
    GetClientRect(h, &w.clientRect);
    w.enabled = IsWindowEnabled(h) != FALSE;
    w.visible = (style & WS_VISIBLE) != 0;
    w.shown = IsWindowVisible(h) != FALSE;
    w.iconic = IsIconic(h) != FALSE;
    w.focused = GetFocus() == h;
    if (w.className == "Button") w.checked = static_cast<int>(SendMessageA(h, BM_GETCHECK, 0, 0));
    if (w.className == WC_LISTVIEWA) {
        auto header = reinterpret_cast<HWND>(SendMessageA(h, LVM_GETHEADER, 0, 0));
        int columns = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        for (int c = 0; c < columns; ++c) {
            LVCOLUMNA col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            std::string text = itemText(h, LVM_GETCOLUMNA, c, col);
            w.columns.push_back({text, col.cx, col.fmt});
        }
        int rows = static_cast<int>(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows; ++r) {
            std::vector<std::string>& row = w.rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                LVITEMA item{};
                item.iSubItem = c;
                row.push_back(itemText(h, LVM_GETITEMTEXTA, r, item));
            }
        }
        w.selection = static_cast<int>(SendMessageA(h, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    if (w.className == WC_TABCONTROLA) {
        int tabs = static_cast<int>(SendMessageA(h, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < tabs; ++i) {
            TCITEMA item{};
            item.mask = TCIF_TEXT;
            w.items.push_back(itemText(h, TCM_GETITEMA, i, item));
            RECT r{};
            SendMessageA(h, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
            w.itemRects.push_back(r);
        }
        w.selection = static_cast<int>(SendMessageA(h, TCM_GETCURSEL, 0, 0));
    }
    return w;
}

std::vector<WindowInfo> windows() {
    // Top-level windows of every thread of this process, each followed by its children.
    std::vector<HWND> tops;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&tops));
    std::vector<WindowInfo> out;
    DWORD self = GetCurrentProcessId();
    for (HWND h : tops) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid != self) continue;
        std::vector<HWND> all{h};
        EnumChildWindows(h, collect, reinterpret_cast<LPARAM>(&all));
        for (HWND w : all)
            if (auto info = windowInfo(w)) out.push_back(std::move(*info));
    }
    return out;
}

HWND findTopLevel(const std::string& caption) {
    for (const WindowInfo& w : windows())
        if (!w.child() && w.shown && w.text == caption) return w.hwnd;
    return nullptr;
}

namespace input {

bool click(HWND control) {
    if (!IsWindow(control) || !IsWindowEnabled(control) || !IsWindowVisible(control)) return false;
    // What the button does for a click of its own, without the mouse's capture and focus, which
    // need a display: an automatic box changes its state, then the parent hears of the click.
    DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
    LRESULT state = SendMessageA(control, BM_GETCHECK, 0, 0);
    if (type == BS_AUTOCHECKBOX) SendMessageA(control, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    if (type == BS_AUTO3STATE) SendMessageA(control, BM_SETCHECK, (state + 1) % 3, 0);
    if (type == BS_AUTORADIOBUTTON) SendMessageA(control, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    return true;
}

bool type(HWND edit, const std::string& text, bool replace) {
    if (!IsWindow(edit) || !IsWindowEnabled(edit)) return false;
    // The edit control tells its parent of the change itself (EN_CHANGE).
    if (replace) SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    return true;
}

bool choose(HWND control, int index) {
    if (!IsWindow(control) || !IsWindowEnabled(control)) return false;
    HWND parent = GetParent(control);
    int id = GetDlgCtrlID(control);
    char cls[64] = {};
    GetClassNameA(control, cls, sizeof cls);
    if (lstrcmpiA(cls, WC_TABCONTROLA) == 0) {
        // As a click on the tab: the parent may refuse the change before it happens.
        NMHDR n{control, static_cast<UINT_PTR>(id), static_cast<UINT>(TCN_SELCHANGING)};
        if (SendMessageA(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&n))) return true;
        SendMessageA(control, TCM_SETCURSEL, index, 0);
        n.code = static_cast<UINT>(TCN_SELCHANGE);
        SendMessageA(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&n));
        return true;
    }
    if (SendMessageA(control, CB_SETCURSEL, index, 0) == CB_ERR) return false;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    return true;
}

bool key(HWND topLevel, UINT virtualKey, bool shift, bool control, bool alt) {
    if (!IsWindow(topLevel)) return false;
    // Posted to the focused window of the thread, read by its loop and the dialog manager there.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = GetGUIThreadInfo(GetWindowThreadProcessId(topLevel, nullptr), &info) && info.hwndFocus
                      ? info.hwndFocus
                      : topLevel;
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_MENU] = alt ? 0x80 : 0;
    SetKeyboardState(keys);
    // With Alt held the key is a system key (context code, bit 29).
    LPARAM context = alt ? (1u << 29) : 0;
    PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, 1 | context);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, virtualKey, 1u | (3u << 30) | context);
    return true;
}

bool close(HWND topLevel) {
    return IsWindow(topLevel) && PostMessageA(topLevel, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool spin(HWND updown, int delta) {
    if (!IsWindow(updown) || !IsWindowEnabled(updown) || delta == 0) return false;
    // A press and release on the arrow's half of the control, as a person's click.
    RECT r{};
    GetClientRect(updown, &r);
    bool horizontal = (GetWindowLongA(updown, GWL_STYLE) & UDS_HORZ) != 0;
    int x = horizontal ? (delta > 0 ? r.right * 3 / 4 : r.right / 4) : r.right / 2;
    int y = horizontal ? r.bottom / 2 : (delta > 0 ? r.bottom / 4 : r.bottom * 3 / 4);
    for (int i = 0; i < (delta > 0 ? delta : -delta); ++i) {
        SendMessageA(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageA(updown, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    return true;
}

} // namespace input
} // namespace platform::ui
