// A settings page of kControls controls of every kind, for the geometry tests and the refresh benchmark.
#pragma once

#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace panel {

// Builds one settings page with many kinds of control and fills it with fixed values that tests
// can rely on. page lays out the template, create registers it and makes the dialog, and proc
// fills the controls while WM_INITDIALOG is handled. The ids tie the two halves together: page
// hands them out by counting up from 100, and proc works them out again from the row number, so a
// control added or moved in page shifts what proc and the tests address.
inline constexpr int kControls = 30;
// The five rows take ids 100 to 124 and the group box 125, which leaves 126 for the list and 127
// for the icon. With OK and Cancel that makes 25 + 3 + 2 = 30 controls.
inline constexpr int kList = 126, kIcon = 127;

inline platform::ui::DialogTemplate page() {
    platform::ui::DialogTemplate t;
    t.id = 9300;
    t.caption = "Monitor Settings";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
    t.x = 20;
    t.y = 20;
    t.cx = 300;
    t.cy = 200;
    int id = 100;
    // Each row takes five ids in a fixed order: label, edit, up-down, check box, combo box. The
    // second row's edit is therefore 100 + 5 + 1 = 106.
    for (int row = 0; row < 5; ++row) {
        int y = 8 + row * 18;
        std::string n = std::to_string(row + 1);
        t.controls.push_back({id++, "STATIC", "Item &" + n + ":", WS_VISIBLE, 7, y + 2, 40, 8});
        t.controls.push_back({id++, "EDIT", "", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 50, y, 40, 12});
        t.controls.push_back({id++, "msctls_updown32", "", WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 90, y, 10, 12});
        t.controls.push_back({id++, "BUTTON", "Event", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 110, y, 45, 12});
        t.controls.push_back({id++, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 160, y, 60, 60});
    }
    t.controls.push_back({id++, "BUTTON", "Actions", WS_VISIBLE | BS_GROUPBOX, 225, 4, 68, 60});
    t.controls.push_back({id++, "SysListView32", "", WS_VISIBLE | WS_BORDER | LVS_REPORT, 7, 120, 213, 50});
    t.controls.push_back({id++, "STATIC", "", WS_VISIBLE | SS_ICON, 235, 70, 20, 20});
    t.controls.push_back({IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 177, 178, 50, 14});
    t.controls.push_back({IDCANCEL, "BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, 234, 178, 50, 14});
    return t;
}

// Fills the page as a program's initialisation would.
inline INT_PTR CALLBACK proc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    for (int row = 0; row < 5; ++row) {
        int base = 100 + row * 5;
        HWND updown = GetDlgItem(dlg, base + 2);
        // The buddy is set before the position, so that UDS_SETBUDDYINT has an edit to write the
        // number into.
        SendMessageA(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dlg, base + 1)), 0);
        // The low word is the upper limit and the high word the lower one: the range is 0 to 60.
        SendMessageA(updown, UDM_SETRANGE, 0, MAKELPARAM(60, 0));
        SendMessageA(updown, UDM_SETPOS, 0, 10 + row);
        for (const char* item : {"Off", "Lower", "Upper", "Both"})
            SendDlgItemMessageA(dlg, base + 4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // The items must be in the list before one can be selected. The remainder keeps the index
        // within the four items: the fifth row wraps round to "Off".
        SendDlgItemMessageA(dlg, base + 4, CB_SETCURSEL, static_cast<WPARAM>(row % 4), 0);
    }
    HWND list = GetDlgItem(dlg, kList);
    const char* columns[] = {"Item", "Value", "State"};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.cx = 70;
        col.pszText = const_cast<char*>(columns[c]);
        col.iSubItem = c;
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    const char* rows[][3] = {{"+12V", "12.10 V", "OK"}, {"CPU fan", "4200 rpm", "OK"}, {"CPU", "41 C", "Error"}};
    for (int r = 0; r < 3; ++r) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = const_cast<char*>(rows[r][0]);
        // Inserting makes the row with its first column; the other columns can only be set once
        // the row exists. item starts afresh for each row, so iSubItem is 0 here.
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        for (int c = 1; c < 3; ++c) {
            item.iSubItem = c;
            item.pszText = const_cast<char*>(rows[r][c]);
            SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
        }
    }
    SendDlgItemMessageA(dlg, kIcon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_EXCLAMATION)), 0);
    return TRUE;
}

// The template's style has no WS_VISIBLE, so the page stays hidden until the caller shows it.
inline HWND create() {
    platform::ui::registerDialogTemplate(page());
    return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9300), nullptr, proc, 0);
}

} // namespace panel
