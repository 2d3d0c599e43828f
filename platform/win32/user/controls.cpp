// The built-in control classes: their state lives in the model, their behaviour here.
#include "model.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

using namespace platform::ui;
using namespace platform::ui::detail;

namespace {

// Given to an edit control in WM_CREATE and in force until EM_LIMITTEXT changes it.
constexpr int kDefaultEditLimit = 30000;

// Runs f on the window under the model's lock and hands back its result by value. If the handle
// names no window, the answer is a zero, false or null of the same type, so callers need no check
// of their own. Keep SendMessageA, notify and command out of f: the procedures here copy what they
// need, let the lock go and then call out, because those calls can run other code that uses the
// model.
template <class F> auto withWindow(HWND h, F f) {
    using R = std::decay_t<decltype(f(std::declval<Window&>()))>;
    std::lock_guard lock(state().mutex);
    Window* w = find(h);
    if (!w) return R();
    return R(f(*w));
}

// Tells the parent synchronously: the id goes in the low word, the code in the high word and the
// control's handle in lParam. The parent's handler has finished when this returns and may have
// changed the control, so change the model first and call this last. Without a parent nothing is
// sent.
void command(HWND control, int code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    int id = GetDlgCtrlID(control);
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

bool enabled(HWND h) { return IsWindowEnabled(h) != 0; }

// --- static ---

LRESULT CALLBACK staticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON: {
        HICON old = nullptr;
        int size = metrics().iconSize;
        withWindow(h, [&](Window& win) {
            // The former icon is handed back to the caller, who may still need it; it is not
            // destroyed here.
            old = win.icon;
            win.icon = reinterpret_cast<HICON>(w);
            // An icon static takes the size of its icon.
            if ((win.style & SS_TYPEMASK) == SS_ICON && win.icon) {
                win.rect.right = win.rect.left + size;
                win.rect.bottom = win.rect.top + size;
            }
            return 0;
        });
        notify(h, Change::Content);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return withWindow(h, [](Window& win) { return reinterpret_cast<LRESULT>(win.icon); });
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- button ---

DWORD buttonKind(HWND h) { return withWindow(h, [](Window& win) { return win.style & BS_TYPEMASK; }); }

// Clears the other automatic radio buttons in the group of h. With siblings A (WS_GROUP), B, C and
// D (WS_GROUP), a click on C walks back to A, then forward over A, B and C, and stops at D: A and
// B are cleared.
void uncheckRadioGroup(HWND h) {
    std::vector<HWND> others;
    {
        std::lock_guard lock(state().mutex);
        Window* me = find(h);
        if (!me) return;
        // The group runs from the WS_GROUP sibling before this one up to the next WS_GROUP.
        std::vector<Window*> sib;
        // Group membership follows the model's window order, with windows of other parents left
        // out.
        for (HWND x : state().order)
            if (Window* c = find(x); c && c->parent == me->parent && (c->style & WS_CHILD)) sib.push_back(c);
        auto at = std::find(sib.begin(), sib.end(), me) - sib.begin();
        long begin = at;
        while (begin > 0 && !(sib[static_cast<size_t>(begin)]->style & WS_GROUP)) --begin;
        for (size_t i = static_cast<size_t>(begin); i < sib.size(); ++i) {
            // The first window of the group may carry WS_GROUP itself, so it is excepted;
            // otherwise the loop would end before it began.
            if (i != static_cast<size_t>(begin) && (sib[i]->style & WS_GROUP)) break;
            // The class is tested as well because the low style bits mean something else in other
            // classes.
            if (sib[i] != me && (sib[i]->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && sib[i]->className == "BUTTON")
                others.push_back(sib[i]->hwnd);
        }
    }
    // Sent after the lock is released, and by handle rather than pointer, since a window may be
    // destroyed between two sends.
    for (HWND o : others) SendMessageA(o, BM_SETCHECK, BST_UNCHECKED, 0);
}

// The common end of mouse, BM_CLICK and space bar. The check state changes before BN_CLICKED goes
// out, so a parent that asks with BM_GETCHECK gets the new state. Kinds without automatic
// behaviour keep their state and just report the click.
void buttonClicked(HWND h) {
    DWORD kind = buttonKind(h);
    if (kind == BS_AUTOCHECKBOX) {
        int c = withWindow(h, [](Window& win) { return win.check; });
        // An indeterminate box becomes checked, as the test is for BST_CHECKED alone.
        SendMessageA(h, BM_SETCHECK, c == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    } else if (kind == BS_AUTO3STATE) {
        int c = withWindow(h, [](Window& win) { return win.check; });
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        SendMessageA(h, BM_SETCHECK, (c + 1) % 3, 0);
    } else if (kind == BS_AUTORADIOBUTTON) {
        SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
        uncheckRadioGroup(h);
    }
    command(h, BN_CLICKED);
}

LRESULT CALLBACK buttonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_GETDLGCODE: {
        DWORD kind = buttonKind(h);
        // A dialog uses these codes to find its default button and to move that role between push
        // buttons. A group box answers as a static, since it takes no input.
        if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (kind == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (kind == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case BM_GETCHECK: return withWindow(h, [](Window& win) { return win.check; });
    // A change made by the program updates the display but sends no BN_CLICKED, so a parent can
    // set a check from its own handler without being called again.
    case BM_SETCHECK:
        withWindow(h, [&](Window& win) { return win.check = static_cast<int>(w); });
        notify(h, Change::State);
        return 0;
    case BM_GETSTATE:
        // The check state fills the two low bits and 0x4 marks a pressed button: checked and held
        // down gives 5.
        return withWindow(h, [](Window& win) { return win.check | (win.pressed ? 0x4 : 0); });
    case BM_SETSTYLE:
        withWindow(h, [&](Window& win) {
            // Replaces the button's own low 16 bits and keeps the WS_ bits above them. Style
            // 0x50010000 with w = 1 becomes 0x50010001.
            win.style = (win.style & ~0xFFFFu) | (static_cast<DWORD>(w) & 0xFFFFu);
            return 0;
        });
        notify(h, Change::State);
        return 0;
    case BM_CLICK:
        // Goes through the mouse messages, so a disabled button or a group box ignores BM_CLICK
        // just as it ignores the mouse.
        SendMessageA(h, WM_LBUTTONDOWN, 0, 0);
        SendMessageA(h, WM_LBUTTONUP, 0, 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (!enabled(h) || buttonKind(h) == BS_GROUPBOX) return 0;
        withWindow(h, [](Window& win) { return win.pressed = true; });
        SetFocus(h);
        return 0;
    case WM_LBUTTONUP: {
        // Reads and clears the mark under one lock. A release without an earlier press does
        // nothing, and a button disabled in between loses its pressed look without a click.
        bool was = withWindow(h, [](Window& win) {
            bool p = win.pressed;
            win.pressed = false;
            return p;
        });
        if (was && enabled(h)) buttonClicked(h);
        return 0;
    }
    case WM_KEYDOWN:
        if (w == VK_SPACE && enabled(h)) buttonClicked(h);
        return 0;
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- edit ---

// The up-down control that takes the arrow keys of its buddy `edit` (UDS_ARROWKEYS), or null.
HWND arrowKeysUpDown(HWND edit) {
    std::lock_guard lock(state().mutex);
    for (HWND c : state().order)
        if (Window* u = find(c);
            u && u->buddy == edit && (u->style & UDS_ARROWKEYS) && upper(u->className) == "MSCTLS_UPDOWN32")
            return c;
    return nullptr;
}

LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_KEYDOWN:
        if (w == VK_UP || w == VK_DOWN) {
            if (HWND updown = arrowKeysUpDown(h))
                SendMessageA(updown, kInputSpin, w == VK_UP ? 1 : static_cast<WPARAM>(-1), 0);
            return 0;
        }
        return DefWindowProcA(h, msg, w, l);
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_CREATE:
        withWindow(h, [](Window& win) { return win.textLimit = kDefaultEditLimit; });
        return 0;
    case EM_LIMITTEXT:
        withWindow(h, [&](Window& win) { return win.textLimit = w ? static_cast<int>(w) : 0x7FFFFFFE; });
        return 0;
    case EM_GETLIMITTEXT: return withWindow(h, [](Window& win) { return win.textLimit; });
    case EM_SETSEL:
        withWindow(h, [&](Window& win) {
            int n = static_cast<int>(win.text.size());
            int a = static_cast<int>(static_cast<INT_PTR>(w)), b = static_cast<int>(l);
            if (a < 0) return win.selStart = win.selEnd = n;
            if (b < 0 || b > n) b = n;
            if (a > n) a = n;
            win.selStart = std::min(a, b);
            return win.selEnd = std::max(a, b);
        });
        return 0;
    case EM_GETSEL:
        return withWindow(h, [](Window& win) { return static_cast<LRESULT>(MAKELONG(win.selStart, win.selEnd)); });
    case EM_SETREADONLY:
        withWindow(h, [&](Window& win) {
            if (w) win.style |= ES_READONLY;
            else win.style &= ~ES_READONLY;
            return 0;
        });
        return TRUE;
    case EM_REPLACESEL:
    case WM_CHAR: {
        std::string insert;
        bool back = false;
        if (msg == WM_CHAR) {
            char c = static_cast<char>(w);
            if (c == VK_BACK) back = true;
            else if (static_cast<unsigned char>(c) < 32) return 0;
            else insert.assign(1, c);
        } else if (l) {
            insert = reinterpret_cast<LPCSTR>(l);
        }
        enum { None, Changed, Full } result = None;
        withWindow(h, [&](Window& win) {
            if (msg == WM_CHAR && (win.style & ES_READONLY)) return 0;
            int a = std::min<int>(win.selStart, static_cast<int>(win.text.size()));
            int b = std::min<int>(win.selEnd, static_cast<int>(win.text.size()));
            if (back) {
                if (a == b && a > 0) --a;
                if (a == b) return 0;
                win.text.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
                win.selStart = win.selEnd = a;
                result = Changed;
                return 0;
            }
            if (win.style & ES_NUMBER)
                for (char c : insert)
                    if (c < '0' || c > '9') return 0; // the platform refuses a non-digit
            int room = win.textLimit - (static_cast<int>(win.text.size()) - (b - a));
            if (room < static_cast<int>(insert.size())) {
                insert.resize(static_cast<size_t>(std::max(room, 0)));
                result = Full;
                if (insert.empty()) return 0;
            }
            win.text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), insert);
            win.selStart = win.selEnd = a + static_cast<int>(insert.size());
            if (result != Full) result = Changed;
            return 0;
        });
        if (result == Full) command(h, EN_MAXTEXT);
        if (result != None && !(result == Full && insert.empty())) {
            notify(h, Change::Text);
            command(h, EN_UPDATE);
            command(h, EN_CHANGE);
        }
        return 0;
    }
    case WM_SETTEXT:
        DefWindowProcA(h, msg, w, l);
        withWindow(h, [](Window& win) { return win.selStart = win.selEnd = static_cast<int>(win.text.size()); });
        command(h, EN_UPDATE);
        command(h, EN_CHANGE);
        return TRUE;
    case WM_LBUTTONDOWN:
        if (enabled(h)) SetFocus(h);
        return 0;
    case WM_SETFOCUS: command(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: command(h, EN_KILLFOCUS); return 0;
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- combo box (drop-down list) ---

LRESULT CALLBACK comboProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Keeps the window's text equal to the chosen item, and empty for -1. The caller holds the
    // lock and has checked the index.
    auto setSel = [&](Window& win, int i) {
        win.selection = i;
        win.text = i >= 0 ? win.items[static_cast<size_t>(i)] : "";
    };
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        std::string s = l ? reinterpret_cast<LPCSTR>(l) : "";
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int at = static_cast<int>(win.items.size());
            // An index outside 0 to the item count, such as -1, appends.
            if (msg == CB_INSERTSTRING && static_cast<int>(w) >= 0 && static_cast<int>(w) <= at) at = static_cast<int>(w);
            win.items.insert(win.items.begin() + at, s);
            // itemData runs parallel to items. Insert, delete and reset must change both, or the
            // data of later items would shift.
            win.itemData.insert(win.itemData.begin() + at, 0);
            // Keeps the same item selected: with row 2 chosen, an insertion at 1 or at 2 makes it
            // row 3. No selection, -1, stays as it is.
            if (win.selection >= at) ++win.selection;
            return at;
        });
        notify(h, Change::Content);
        return r;
    }
    case CB_DELETESTRING: {
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.items.size())) return CB_ERR;
            win.items.erase(win.items.begin() + i);
            win.itemData.erase(win.itemData.begin() + i);
            // Deleting the chosen item leaves no selection; deleting one before it moves the index
            // down by one.
            if (win.selection == i) setSel(win, -1);
            else if (win.selection > i) --win.selection;
            return static_cast<LRESULT>(win.items.size());
        });
        notify(h, Change::Content);
        return r;
    }
    case CB_RESETCONTENT:
        withWindow(h, [&](Window& win) {
            win.items.clear();
            win.itemData.clear();
            setSel(win, -1);
            return 0;
        });
        notify(h, Change::Content);
        return 0;
    case CB_GETCOUNT: return withWindow(h, [](Window& win) { return static_cast<LRESULT>(win.items.size()); });
    case CB_GETCURSEL: return withWindow(h, [](Window& win) { return static_cast<LRESULT>(win.selection); });
    // An index out of range clears the selection and answers CB_ERR, which is also what a caller
    // gets who passes -1 to clear it. The parent is not told; a choice by the user goes through
    // kInputChoose.
    case CB_SETCURSEL: {
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(static_cast<INT_PTR>(w));
            if (i < 0 || i >= static_cast<int>(win.items.size())) {
                setSel(win, -1);
                return CB_ERR;
            }
            setSel(win, i);
            return i;
        });
        notify(h, Change::State);
        return r;
    }
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
        return withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.items.size())) return CB_ERR;
            const std::string& s = win.items[static_cast<size_t>(i)];
            // Copies the terminating null too, while the length returned leaves it out. A caller
            // asks for CB_GETLBTEXTLEN first and brings one byte more.
            if (msg == CB_GETLBTEXT && l) std::memcpy(reinterpret_cast<char*>(l), s.c_str(), s.size() + 1);
            return static_cast<LRESULT>(s.size());
        });
    case CB_FINDSTRINGEXACT:
        return withWindow(h, [&](Window& win) -> LRESULT {
            std::string s = l ? upper(reinterpret_cast<LPCSTR>(l)) : "";
            int n = static_cast<int>(win.items.size());
            int start = static_cast<int>(static_cast<INT_PTR>(w));
            for (int k = 1; k <= n; ++k) {
                // The search begins after the given row and wraps round to it last. Of three items
                // with start 1 the order is 2, 0, 1; start -1 gives (-1 + 1 + 3) % 3 = 0 and so
                // begins at the top. Case is ignored.
                int i = (start + k + n) % n;
                if (upper(win.items[static_cast<size_t>(i)]) == s) return i;
            }
            return CB_ERR;
        });
    case CB_SETITEMDATA:
    case CB_GETITEMDATA:
        return withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.items.size())) return CB_ERR;
            if (msg == CB_SETITEMDATA) win.itemData[static_cast<size_t>(i)] = l;
            return win.itemData[static_cast<size_t>(i)];
        });
    // The user's choice of a row: focus, selection, repaint, then the two codes to the parent,
    // whose handler already finds the new row. A row that does not exist sends no code, though the
    // focus has moved by then.
    case kInputChoose: {
        if (!enabled(h)) return 0;
        SetFocus(h);
        bool ok = withWindow(h, [&](Window& win) {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.items.size())) return false;
            setSel(win, i);
            return true;
        });
        if (!ok) return 0;
        notify(h, Change::State);
        command(h, CBN_SELCHANGE);
        command(h, CBN_SELENDOK);
        return 0;
    }
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- report list view ---

// Selects `row` (-1: none) and tells the parent of every row whose state changed.
bool selectListRow(HWND h, int row) {
    int old = -1;
    bool valid = withWindow(h, [&](Window& win) {
        if (row < -1 || row >= static_cast<int>(win.rows.size())) return false;
        old = win.selection;
        win.selection = row;
        return true;
    });
    if (!valid || old == row) return valid;
    notify(h, Change::State);
    HWND parent = GetParent(h);
    auto tell = [&](int item, UINT newState, UINT oldState) {
        NMLISTVIEW nm{};
        nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), LVN_ITEMCHANGED};
        nm.iItem = item;
        nm.uNewState = newState;
        nm.uOldState = oldState;
        nm.uChanged = LVIF_STATE;
        SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    };
    if (old >= 0) tell(old, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) tell(row, LVIS_SELECTED | LVIS_FOCUSED, 0);
    return true;
}

LRESULT CALLBACK listProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    // Its arrows move the selection and a typed letter looks for a row: neither is the dialog manager's.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_INSERTCOLUMNA: {
        auto* c = reinterpret_cast<const LVCOLUMNA*>(l);
        if (!c) return -1;
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int at = std::clamp(static_cast<int>(w), 0, static_cast<int>(win.columns.size()));
            ListColumn col{(c->mask & LVCF_TEXT) && c->pszText ? c->pszText : "", (c->mask & LVCF_WIDTH) ? c->cx : 0,
                           (c->mask & LVCF_FMT) ? c->fmt : 0};
            win.columns.insert(win.columns.begin() + at, col);
            for (auto& row : win.rows) row.insert(row.begin() + std::min<int>(at, static_cast<int>(row.size())), "");
            return at;
        });
        notify(h, Change::Content);
        return r;
    }
    case LVM_DELETECOLUMN: {
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.columns.size())) return FALSE;
            win.columns.erase(win.columns.begin() + i);
            for (auto& row : win.rows)
                if (i < static_cast<int>(row.size())) row.erase(row.begin() + i);
            return TRUE;
        });
        notify(h, Change::Content);
        return r;
    }
    case LVM_INSERTITEMA: {
        auto* it = reinterpret_cast<const LVITEMA*>(l);
        if (!it) return -1;
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int at = std::clamp(it->iItem, 0, static_cast<int>(win.rows.size()));
            std::vector<std::string> row(std::max<size_t>(win.columns.size(), 1));
            if ((it->mask & LVIF_TEXT) && it->pszText) row[0] = it->pszText;
            win.rows.insert(win.rows.begin() + at, row);
            return at;
        });
        notify(h, Change::Content);
        return r;
    }
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
        auto* it = reinterpret_cast<const LVITEMA*>(l);
        if (!it) return FALSE;
        int row = msg == LVM_SETITEMA ? it->iItem : static_cast<int>(w);
        if (msg == LVM_SETITEMA && !(it->mask & LVIF_TEXT)) return TRUE;
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            if (row < 0 || row >= static_cast<int>(win.rows.size()) || it->iSubItem < 0) return FALSE;
            auto& cells = win.rows[static_cast<size_t>(row)];
            if (it->iSubItem >= static_cast<int>(cells.size())) cells.resize(static_cast<size_t>(it->iSubItem) + 1);
            cells[static_cast<size_t>(it->iSubItem)] = it->pszText ? it->pszText : "";
            return TRUE;
        });
        notify(h, Change::Content);
        return r;
    }
    case LVM_GETITEMTEXTA: {
        auto* it = reinterpret_cast<LVITEMA*>(l);
        if (!it) return 0;
        return withWindow(h, [&](Window& win) -> LRESULT {
            int row = static_cast<int>(w);
            std::string s;
            if (row >= 0 && row < static_cast<int>(win.rows.size()) && it->iSubItem >= 0 &&
                it->iSubItem < static_cast<int>(win.rows[static_cast<size_t>(row)].size()))
                s = win.rows[static_cast<size_t>(row)][static_cast<size_t>(it->iSubItem)];
            int n = 0;
            copyText(s, it->pszText, it->cchTextMax, &n);
            return n;
        });
    }
    case LVM_GETITEMCOUNT: return withWindow(h, [](Window& win) { return static_cast<LRESULT>(win.rows.size()); });
    case LVM_DELETEITEM: {
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.rows.size())) return FALSE;
            win.rows.erase(win.rows.begin() + i);
            if (win.selection == i) win.selection = -1;
            else if (win.selection > i) --win.selection;
            return TRUE;
        });
        notify(h, Change::Content);
        return r;
    }
    case LVM_DELETEALLITEMS:
        withWindow(h, [](Window& win) {
            win.rows.clear();
            win.selection = -1;
            return 0;
        });
        notify(h, Change::Content);
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return 0;
    // One selected row (the selection and the focus are the same row here).
    case LVM_GETNEXTITEM: {
        if (!(l & LVNI_SELECTED)) return -1;
        return withWindow(h, [&](Window& win) -> LRESULT {
            return win.selection > static_cast<int>(static_cast<INT_PTR>(w)) ? win.selection : -1;
        });
    }
    case LVM_GETITEMSTATE:
        return withWindow(h, [&](Window& win) -> LRESULT {
            return static_cast<int>(w) == win.selection ? (LVIS_SELECTED | LVIS_FOCUSED) & static_cast<UINT>(l) : 0;
        });
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEMA*>(l);
        if (!it || !(it->stateMask & LVIS_SELECTED)) return TRUE;
        int row = static_cast<int>(static_cast<INT_PTR>(w));
        if (it->state & LVIS_SELECTED) return selectListRow(h, row) ? TRUE : FALSE;
        // Unselecting a row that is not selected changes nothing; -1 means every row.
        bool selected = withWindow(h, [&](Window& win) { return row == -1 || win.selection == row; });
        return !selected || selectListRow(h, -1) ? TRUE : FALSE;
    }
    case kInputChoose: {
        if (!enabled(h)) return 0;
        selectListRow(h, static_cast<int>(w));
        return 0;
    }
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- up-down ---

void updateBuddy(HWND h) {
    HWND buddy = nullptr;
    int pos = 0;
    bool setInt = withWindow(h, [&](Window& win) {
        buddy = win.buddy;
        pos = win.pos;
        return (win.style & UDS_SETBUDDYINT) != 0;
    });
    if (setInt && buddy) SetWindowTextA(buddy, std::to_string(pos).c_str());
}

// A range may run downwards, with low above high, and std::clamp needs its bounds in order. For
// low 100 and high 0, position 120 becomes 100.
int clampPos(const Window& win, int p) {
    int lo = std::min(win.low, win.high), hi = std::max(win.low, win.high);
    return std::clamp(p, lo, hi);
}

LRESULT CALLBACK updownProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_CREATE: {
        // An auto buddy is the sibling created just before.
        withWindow(h, [](Window& win) {
            if (!(win.style & UDS_AUTOBUDDY)) return 0;
            auto& order = state().order;
            auto me = std::find(order.begin(), order.end(), win.hwnd);
            // Walks back from this window and passes over those with another parent, such as
            // children of the sibling itself. If no sibling precedes it, the buddy stays unset.
            for (auto it = me; it != order.begin();) {
                --it;
                if (Window* c = find(*it); c && c->parent == win.parent) {
                    win.buddy = c->hwnd;
                    break;
                }
            }
            return 0;
        });
        return 0;
    }
    case UDM_SETRANGE:
    case UDM_SETRANGE32:
        withWindow(h, [&](Window& win) {
            if (msg == UDM_SETRANGE) {
                // The short form packs the upper limit in the low word and the lower in the high
                // word, both as signed 16-bit values: MAKELONG(100, 0) means 0 to 100. The
                // position is then brought into the new range, but the buddy's text is not
                // rewritten.
                win.high = static_cast<SHORT>(LOWORD(l));
                win.low = static_cast<SHORT>(HIWORD(l));
            } else {
                win.low = static_cast<int>(static_cast<INT_PTR>(w));
                win.high = static_cast<int>(l);
            }
            return win.pos = clampPos(win, win.pos);
        });
        return 0;
    case UDM_GETRANGE:
        return withWindow(h, [](Window& win) {
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(win.high), static_cast<WORD>(win.low)));
        });
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int p = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(l)) : static_cast<int>(l);
        int old = withWindow(h, [&](Window& win) {
            int o = win.pos;
            win.pos = clampPos(win, p);
            return o;
        });
        // The buddy shows the clamped position, not the one asked for. The old position is
        // returned.
        updateBuddy(h);
        notify(h, Change::State);
        return old;
    }
    // With UDS_SETBUDDYINT the buddy's text is the source: it is parsed, clamped and stored before
    // the answer. "7" gives 7; an empty text or "7x" is an error and leaves the stored position,
    // which is then returned along with the error mark.
    case UDM_GETPOS:
    case UDM_GETPOS32: {
        HWND buddy = nullptr;
        bool fromBuddy = withWindow(h, [&](Window& win) {
            buddy = win.buddy;
            return (win.style & UDS_SETBUDDYINT) != 0;
        });
        bool error = false;
        if (fromBuddy && buddy) {
            char text[32] = {};
            GetWindowTextA(buddy, text, sizeof text);
            char* end = nullptr;
            long v = std::strtol(text, &end, 10);
            // end == text means no digits were found, and a character left over means the text is
            // more than a number.
            error = end == text || *end != '\0';
            if (!error) withWindow(h, [&](Window& win) { return win.pos = clampPos(win, static_cast<int>(v)); });
        }
        int pos = withWindow(h, [](Window& win) { return win.pos; });
        if (msg == UDM_GETPOS32) {
            if (l) *reinterpret_cast<BOOL*>(l) = error;
            return pos;
        }
        // The short form has no pointer for the error, so it goes in the high word above a 16-bit
        // position.
        return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
    }
    case UDM_SETBUDDY: {
        HWND old = withWindow(h, [&](Window& win) {
            HWND o = win.buddy;
            win.buddy = reinterpret_cast<HWND>(w);
            return o;
        });
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return withWindow(h, [](Window& win) { return reinterpret_cast<LRESULT>(win.buddy); });
    // One step by the user. The parent hears of it before the position changes and can refuse with
    // a nonzero answer, or change iDelta, which is why the step below uses nm.iDelta and not
    // delta.
    case kInputSpin: {
        if (!enabled(h)) return 0;
        int delta = static_cast<int>(static_cast<INT_PTR>(w));
        SendMessageA(h, UDM_GETPOS32, 0, 0); // take up what was typed into the buddy
        NMUPDOWN nm{};
        nm.hdr.hwndFrom = h;
        nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
        nm.hdr.code = UDN_DELTAPOS;
        nm.iPos = withWindow(h, [](Window& win) { return win.pos; });
        nm.iDelta = delta;
        if (SendMessageA(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return 0;
        withWindow(h, [&](Window& win) {
            // A positive step moves towards high, whichever way the range runs: with low 10 and
            // high 0, a step of 1 from 5 gives 4.
            int dir = win.high >= win.low ? 1 : -1;
            int p = win.pos + dir * nm.iDelta;
            int lo = std::min(win.low, win.high), hi = std::max(win.low, win.high);
            // Passing an end lands on the other end with UDS_WRAP, however far the step went, and
            // otherwise stays at the end. In 0 to 10, a step of 5 from 9 gives 0 with wrapping and
            // 10 without.
            if (p > hi) p = (win.style & UDS_WRAP) ? lo : hi;
            if (p < lo) p = (win.style & UDS_WRAP) ? hi : lo;
            return win.pos = p;
        });
        updateBuddy(h);
        notify(h, Change::State);
        return 0;
    }
    default: return DefWindowProcA(h, msg, w, l);
    }
}

// --- tab control ---

constexpr int kTabBorder = 4;  // between the tab control's edge and its display area
constexpr int kTabMargin = 2;  // left of the first tab and above the top row
constexpr int kTabPadding = 6; // each side of a tab's label
constexpr int kTabMinWidth = 40;

// Rows of tabs for a control `width` pixels wide (lock held): the display area starts below them.
TabRows layoutTabsLocked(const Window& win, int width) {
    TabRows out;
    LOGFONTA lf{};
    lf.lfHeight = -11;
    std::strncpy(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
    if (auto it = state().fonts.find(win.font); it != state().fonts.end()) lf = it->second.info;
    Backend& b = backend();
    out.rowHeight = b.textExtent(lf, "Ag").cy + 7;
    int room = std::max(1, width - 2 * kTabMargin);
    bool multiline = (win.style & TCS_MULTILINE) != 0;
    // Tabs go into rows left to right; a tab that does not fit the row starts the next one.
    std::vector<std::vector<size_t>> rows(1);
    std::vector<int> widths;
    int used = 0;
    for (size_t i = 0; i < win.items.size(); ++i) {
        int cx = std::max(kTabMinWidth, static_cast<int>(b.textExtent(lf, win.items[i]).cx) + 2 * kTabPadding);
        widths.push_back(cx);
        if (multiline && !rows.back().empty() && used + cx > room) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(i);
        used += cx;
    }
    // Several rows fill the whole width; the row of the selected tab comes next to the display area,
    // the rows after it moving to the top in their order.
    size_t selectedRow = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i : rows[r])
            if (static_cast<int>(i) == win.selection) selectedRow = r;
    out.rows = static_cast<int>(rows.size());
    out.rects.resize(win.items.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        int line = static_cast<int>((r + rows.size() - selectedRow - 1) % rows.size());
        int total = 0;
        for (size_t i : rows[r]) total += widths[i];
        int extra = rows.size() > 1 ? std::max(0, room - total) : 0;
        int x = kTabMargin;
        for (size_t k = 0; k < rows[r].size(); ++k) {
            size_t i = rows[r][k];
            int share = rows[r].size() ? extra / static_cast<int>(rows[r].size()) : 0;
            if (k + 1 == rows[r].size()) share = extra - share * static_cast<int>(rows[r].size() - 1);
            int cx = widths[i] + share;
            int top = kTabMargin + line * out.rowHeight;
            out.rects[i] = RECT{x, top, x + cx, top + out.rowHeight};
            x += cx;
        }
    }
    return out;
}

int displayTop(const TabRows& rows) { return kTabMargin + rows.rows * rows.rowHeight + kTabBorder - kTabMargin; }

LRESULT CALLBACK tabProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
        // The focused tab row: arrows to the neighbour tab, Home and End to the first and last.
        int count = withWindow(h, [](Window& win) { return static_cast<int>(win.items.size()); });
        int current = withWindow(h, [](Window& win) { return win.selection; });
        int next = w == VK_LEFT || w == VK_UP      ? current - 1
                   : w == VK_RIGHT || w == VK_DOWN ? current + 1
                   : w == VK_HOME                  ? 0
                   : w == VK_END                   ? count - 1
                                                   : -1;
        if (next >= 0 && next < count) SendMessageA(h, kInputChoose, static_cast<WPARAM>(next), 0);
        return 0;
    }
    case TCM_INSERTITEMA: {
        auto* it = reinterpret_cast<const TCITEMA*>(l);
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int at = std::clamp(static_cast<int>(w), 0, static_cast<int>(win.items.size()));
            win.items.insert(win.items.begin() + at, it && it->pszText ? it->pszText : "");
            win.itemData.insert(win.itemData.begin() + at, it ? it->lParam : 0);
            if (win.selection < 0) win.selection = 0;
            else if (win.selection >= at && win.items.size() > 1) ++win.selection;
            return at;
        });
        notify(h, Change::Content);
        return r;
    }
    case TCM_GETITEMA: {
        auto* it = reinterpret_cast<TCITEMA*>(l);
        return withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (!it || i < 0 || i >= static_cast<int>(win.items.size())) return FALSE;
            if (it->mask & TCIF_TEXT) copyText(win.items[static_cast<size_t>(i)], it->pszText, it->cchTextMax, nullptr);
            it->lParam = win.itemData[static_cast<size_t>(i)];
            return TRUE;
        });
    }
    case TCM_GETITEMCOUNT: return withWindow(h, [](Window& win) { return static_cast<LRESULT>(win.items.size()); });
    case TCM_DELETEALLITEMS:
        withWindow(h, [](Window& win) {
            win.items.clear();
            win.itemData.clear();
            return win.selection = -1;
        });
        notify(h, Change::Content);
        return TRUE;
    case TCM_GETCURSEL: return withWindow(h, [](Window& win) { return static_cast<LRESULT>(win.selection); });
    case TCM_SETCURSEL: {
        LRESULT r = withWindow(h, [&](Window& win) -> LRESULT {
            int i = static_cast<int>(w);
            if (i < 0 || i >= static_cast<int>(win.items.size())) return -1;
            int old = win.selection;
            win.selection = i;
            return old;
        });
        notify(h, Change::State);
        return r;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (!r) return 0;
        int s = w ? -1 : 1; // TRUE: display rectangle to window rectangle
        // The rows of tabs depend on the control's width: the display area's plus the borders.
        int width = (r->right - r->left) + (w ? 2 * kTabBorder : 0);
        int top = withWindow(h, [&](Window& win) { return displayTop(layoutTabsLocked(win, width)); });
        r->left += s * kTabBorder;
        r->right -= s * kTabBorder;
        r->top += s * top;
        r->bottom -= s * kTabBorder;
        return 0;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        return withWindow(h, [&](Window& win) -> LRESULT {
            TabRows rows = layoutTabsLocked(win, win.rect.right - win.rect.left);
            size_t i = static_cast<size_t>(w);
            if (!r || i >= rows.rects.size()) return FALSE;
            *r = rows.rects[i];
            return TRUE;
        });
    }
    case TCM_GETROWCOUNT:
        return withWindow(h, [](Window& win) -> LRESULT { return layoutTabsLocked(win, win.rect.right - win.rect.left).rows; });
    case kInputChoose: {
        if (!enabled(h)) return 0;
        int i = static_cast<int>(w);
        int count = withWindow(h, [](Window& win) { return static_cast<int>(win.items.size()); });
        int current = withWindow(h, [](Window& win) { return win.selection; });
        if (i < 0 || i >= count || i == current) return 0;
        NMHDR nm{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), TCN_SELCHANGING};
        HWND parent = GetParent(h);
        // A nonzero answer to the changing notification keeps the present tab.
        if (SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm))) return 0;
        withWindow(h, [&](Window& win) { return win.selection = i; });
        notify(h, Change::State);
        nm.code = TCN_SELCHANGE;
        SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
        return 0;
    }
    default: return DefWindowProcA(h, msg, w, l);
    }
}

} // namespace

namespace platform::ui::detail {

TabRows tabRows(const Window& w) { return layoutTabsLocked(w, w.rect.right - w.rect.left); }

// Fills the class tables with the procedures above. The key is the upper-case name, so that
// lookups can ignore case, while classNames keeps the name as given here. The rest of the
// WNDCLASSA stays zero.
void registerBuiltinClasses(State& s) {
    auto add = [&](const char* name, WNDPROC proc) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        s.classes[upper(name)] = wc;
        s.classNames[upper(name)] = name;
    };
    add("STATIC", staticProc);
    add("BUTTON", buttonProc);
    add("EDIT", editProc);
    add("COMBOBOX", comboProc);
    add(WC_LISTVIEWA, listProc);
    add(UPDOWN_CLASSA, updownProc);
    add(WC_TABCONTROLA, tabProc);
    // The system's class name for dialogs, whose behaviour comes from DefDlgProcA and not from a
    // procedure here.
    add("#32770", DefDlgProcA);
}

} // namespace platform::ui::detail
