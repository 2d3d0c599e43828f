// The registered templates as the platform's own dialogs: controls, texts, styles and positions as
// the template has them, and a modal dialog ended by a real timer in the platform's modal loop.
#include "dialog_templates.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ui = platform::ui;
using framework::windows::createDialog;
using framework::windows::dialogBox;

// Names no font, so the stream has no font part. The controls cover three predefined classes, and
// each entry gives number, class, text, style and then x, y, width and height.
ui::DialogTemplate sample() {
    ui::DialogTemplate t;
    t.id = 151;
    t.caption = "Error Message";
    t.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 234;
    t.cy = 65;
    t.controls = {{5001, "STATIC", "+12V", WS_VISIBLE | SS_CENTER, 7, 12, 208, 8},
                  {1005, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 63, 44, 50, 14},
                  {1010, "EDIT", "30", WS_VISIBLE | ES_NUMBER, 10, 30, 40, 12},
                  {1020, "BUTTON", "Buzzer", WS_VISIBLE | BS_AUTOCHECKBOX, 120, 30, 60, 10}};
    return t;
}

// TRUE for WM_INITDIALOG lets the system place the focus; other messages get the dialog's default
// handling.
INT_PTR CALLBACK quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Ends the dialog from WM_TIMER with the timer's own number, so the result shows the timer fired.
INT_PTR CALLBACK endsOnTimer(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the value the test passed when opening the dialog, and it becomes the timer's
    // number.
    if (message == WM_INITDIALOG) {
        SetTimer(dlg, static_cast<UINT_PTR>(lParam), 20, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        // Stopped before the dialog ends, so no further tick arrives for it.
        KillTimer(dlg, wParam);
        EndDialog(dlg, static_cast<INT_PTR>(wParam));
        return TRUE;
    }
    return FALSE;
}

// Text beyond 63 characters would be cut; the sample's texts are far shorter.
std::string textOf(HWND dlg, int id) {
    char buffer[64] = {};
    GetDlgItemTextA(dlg, id, buffer, sizeof buffer);
    return buffer;
}

TEST(WindowsDialogTemplate, ControlsKeepTheirIdsTextsStylesAndPlaces) {
    ui::DialogTemplate t = sample();
    HWND dlg = createDialog(t, nullptr, quiet, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    char caption[64] = {};
    GetWindowTextA(dlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Error Message");
    for (const ui::ControlTemplate& c : t.controls) {
        HWND ctl = GetDlgItem(dlg, c.id);
        ASSERT_NE(ctl, nullptr) << c.id;
        EXPECT_EQ(textOf(dlg, c.id), c.text);
        DWORD style = static_cast<DWORD>(GetWindowLongA(ctl, GWL_STYLE));
        EXPECT_EQ(style & (c.style | WS_CHILD), c.style | WS_CHILD) << c.id;
        // The control's place in dialog units, converted as the dialog manager does: its origin and
        // its size each on their own (so a size is not the difference of two rounded corners).
        RECT want{c.x, c.y, c.cx, c.cy};
        MapDialogRect(dlg, &want);
        RECT got;
        GetWindowRect(ctl, &got);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(got.left, want.left) << c.id;
        EXPECT_EQ(got.top, want.top) << c.id;
        EXPECT_EQ(got.right - got.left, want.right) << c.id;
        EXPECT_EQ(got.bottom - got.top, want.bottom) << c.id;
    }
    char className[32] = {};
    GetClassNameA(GetDlgItem(dlg, 1010), className, sizeof className);
    EXPECT_STREQ(className, "Edit");
    DestroyWindow(dlg);
}

TEST(WindowsDialogTemplate, ModalDialogEndsFromARealTimer) {
    // The 7 goes in as lParam, becomes the timer's number, returns as wParam of WM_TIMER and ends
    // as the dialog's result.
    EXPECT_EQ(dialogBox(sample(), nullptr, endsOnTimer, 7), 7);
}

TEST(WindowsDialogTemplate, RegisteredTemplatesAreFoundByNumber) {
    using framework::windows::createRegisteredDialog;
    using framework::windows::registeredDialogBox;
    ui::DialogTemplate t = sample();
    t.id = 4711;
    // Passed by value, so changing `t` afterwards does not touch the registered template.
    ui::registerDialogTemplate(t);
    t.caption = "Reset Message"; // registering a number again replaces its template
    ui::registerDialogTemplate(t);
    HWND dlg = createRegisteredDialog(4711, nullptr, quiet, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    char caption[64] = {};
    GetWindowTextA(dlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Reset Message");
    DestroyWindow(dlg);
    // The same number serves the modal form as well; 9 makes the trip through the timer.
    EXPECT_EQ(registeredDialogBox(4711, nullptr, endsOnTimer, 9), 9);

    // Cleared first, so that the error checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(createRegisteredDialog(4712, nullptr, quiet, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    // Differs from the 9 the timer would give, so it also shows that no dialog ran.
    EXPECT_EQ(registeredDialogBox(4712, nullptr, endsOnTimer, 9), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(WindowsDialogTemplate, CommonControlsAreNamedByClass) {
    ui::DialogTemplate t = sample();
    // This class has no atom, so its name goes into the template as text.
    t.controls = {{1030, "msctls_updown32", "", WS_VISIBLE, 50, 30, 10, 12}};
    INITCOMMONCONTROLSEX init{sizeof init, ICC_UPDOWN_CLASS};
    // The class must be registered before the dialog is created; a control of an unknown class
    // makes the creation fail.
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND dlg = createDialog(t, nullptr, quiet, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    char className[32] = {};
    // Getting the name back shows that the text form of the class field was read correctly.
    GetClassNameA(GetDlgItem(dlg, 1030), className, sizeof className);
    EXPECT_STREQ(className, "msctls_updown32");
    DestroyWindow(dlg);
}

} // namespace
