// The monitor's message box as the tests of the Qt backend build it: template 151's layout, one to
// four buttons laid out by GetButtonPoint's rule, results 5500 + k - 1, Escape and the close box 2.
#pragma once

#include "platform/ui.h"

#include <windows.h>

#include <string>
#include <vector>

namespace msgbox {

// Builds a message box with one to four buttons out of a dialog template that has only two. A
// caller fills a Box and passes it to create, which registers the template and hands the Box's
// address to proc with WM_INITDIALOG. There proc writes the texts, measures the two template
// buttons, places its own buttons by buttonPoint and hides the measured ones. A click or a cancel
// then ends the dialog with the button's id or IDCANCEL.
struct Box {
    std::string title = "Confirmation Message";
    std::string line1, line2;
    std::vector<std::string> buttons;
    int defaultButton = 1;
};

// The DUMMY buttons serve as a measure: their width of 50 and the gap of 7 between them (120 -
// 113) set the spacing of the real buttons.
inline platform::ui::DialogTemplate box151() {
    platform::ui::DialogTemplate t;
    t.id = 151;
    t.caption = "Title";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 234;
    t.cy = 65;
    t.controls = {
        {5001, "STATIC", "", WS_VISIBLE | SS_CENTER, 7, 12, 208, 8},
        {5002, "STATIC", "", WS_VISIBLE | SS_CENTER, 6, 27, 211, 8},
        {1005, "BUTTON", "DUMMY1", WS_VISIBLE | WS_TABSTOP, 63, 44, 50, 14},
        {1006, "BUTTON", "DUMMY2", WS_VISIBLE | WS_TABSTOP, 120, 44, 50, 14},
    };
    return t;
}

// The horizontal extent of button `i` of `count`, centred on the box's window rectangle.
inline void buttonPoint(int count, int i, LONG* left, LONG* right, RECT box, RECT b1, RECT b2) {
    int w = b1.right - b1.left, gap = b2.left - b1.right, c = box.left + (box.right - box.left) / 2, h = w / 2;
    // Outside one to four buttons the outputs stay untouched, so the caller's rectangle keeps the
    // place of the first template button.
    if (count < 1 || count > 4 || i < 0 || i >= count) return;
    // With c = 200, w = 50 and gap = 7, two buttons span 150 to 200 and 207 to 257: the first ends
    // at the centre and the gap lies right of it. Four start at 100, 157, 214 and 271.
    const int lefts[4][4] = {{c - h}, {c - w, c + gap}, {c - h - w, c - h + gap, c - h + w + 2 * gap},
                             {c - 2 * w, c - w + gap, c + 2 * gap, c + w + 3 * gap}};
    int l = lefts[count - 1][i];
    *left = l;
    *right = l + w;
}

inline INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_INITDIALOG: {
        const Box& b = *reinterpret_cast<const Box*>(l);
        SetWindowLongPtrA(dlg, DWLP_USER, l);
        SetDlgItemTextA(dlg, 5001, b.line1.c_str());
        SetDlgItemTextA(dlg, 5002, b.line2.c_str());
        SetWindowTextA(dlg, b.title.c_str());
        RECT box, r1, r2;
        GetWindowRect(dlg, &box);
        GetWindowRect(GetDlgItem(dlg, 1005), &r1);
        GetWindowRect(GetDlgItem(dlg, 1006), &r2);
        HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(dlg, 1005, WM_GETFONT, 0, 0));
        int count = static_cast<int>(b.buttons.size());
        for (int i = 0; i < count; ++i) {
            RECT r = r1;
            buttonPoint(count, i, &r.left, &r.right, box, r1, r2);
            // The rectangles are in screen coordinates, but a child window is created in its
            // parent's client coordinates.
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            ScreenToClient(dlg, &tl);
            ScreenToClient(dlg, &br);
            bool isDefault = b.defaultButton == i + 1;
            HWND btn = CreateWindowExA(0, "BUTTON", b.buttons[static_cast<size_t>(i)].c_str(),
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                       tl.x, tl.y, br.x - tl.x, br.y - tl.y, dlg,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(5500 + i)), nullptr, nullptr);
            SendMessageA(btn, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            if (isDefault) SetFocus(btn);
        }
        ShowWindow(GetDlgItem(dlg, 1005), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, 1006), SW_HIDE);
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        // Ids 5500 to 5503 are the four possible buttons, and the id itself is the dialog's
        // result.
        if (LOWORD(w) >= 5500 && LOWORD(w) <= 5503 && HIWORD(w) == BN_CLICKED) EndDialog(dlg, LOWORD(w));
        if (LOWORD(w) == IDCANCEL) EndDialog(dlg, IDCANCEL);
        return TRUE;
    default: return FALSE;
    }
}

// Creates the box (hidden until shown); `b` must outlive it.
inline HWND create(const Box& b) {
    // The static's initialiser registers the template once per process, however many boxes are
    // created.
    static const bool registered = (platform::ui::registerDialogTemplate(box151()), true);
    (void)registered;
    return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(151), nullptr, proc, reinterpret_cast<LPARAM>(&b));
}

} // namespace msgbox
