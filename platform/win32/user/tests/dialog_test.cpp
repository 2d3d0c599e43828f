// Dialogs from templates: pixels, frames, the dialog manager's keys, controls and input as a person's.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

// Builds dialogs from templates and checks their pixels, focus, notifications and control states,
// along with tray icons, icon handles and MulDiv. Most tests queue input through ui::input, then
// pump, which offers each message to the dialog manager before dispatching it; logProc writes what
// the dialog is told into the current Log, and the test compares the strings. The log is reached
// through one global pointer that logProc does not check, so it must be set before a dialog is
// created and stay valid until that dialog is destroyed. Tests that change the backend create
// their dialog afterwards, because sizes are worked out at creation.
struct Log {
    std::vector<std::string> events;
    // Negative keeps the dialog open on a click. Zero or more ends it, and the result is then the
    // clicked control's id, not this value.
    INT_PTR endOnCommand = -1;
    COLORREF staticColor = RGB(255, 0, 0);
};
// Not owned: it points at the fixture's log or at a test's local one.
Log* g_log = nullptr;

INT_PTR CALLBACK logProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_INITDIALOG: g_log->events.push_back("init"); return TRUE;
    case WM_COMMAND:
        // The low word is the control's id and the high word the notification code, so a click on
        // OK reads "command 1 0" and a change in edit 20 reads "command 20 768".
        g_log->events.push_back("command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
        if (g_log->endOnCommand >= 0 && HIWORD(w) == BN_CLICKED) EndDialog(dlg, LOWORD(w));
        return TRUE;
    case WM_SHOWWINDOW: g_log->events.push_back(w ? "show" : "hide"); return FALSE;
    case WM_SIZE: g_log->events.push_back("size " + std::to_string(w)); return FALSE;
    case WM_DESTROY: g_log->events.push_back("destroy"); return FALSE;
    case WM_CTLCOLORSTATIC:
        // Only control 10 gets a colour. The answer is the background brush itself rather than
        // TRUE, as this message's result is a brush handle; FALSE leaves the other statics to the
        // default colours.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 10) {
            SetTextColor(reinterpret_cast<HDC>(w), g_log->staticColor);
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    default: return FALSE;
    }
}

// Positions and sizes are in dialog units, not pixels. The style has no WS_VISIBLE, so the dialog
// stays hidden until it is shown explicitly.
ui::DialogTemplate sample() {
    ui::DialogTemplate t;
    t.id = 9001;
    t.caption = "Sample";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 234;
    t.cy = 65;
    // The order here is the tab order: the edit is the first tab stop and Cancel the last, which
    // the focus tests rely on.
    t.controls = {
        {10, "STATIC", "line", WS_VISIBLE | SS_CENTER, 7, 12, 208, 8},
        {20, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, 7, 24, 50, 12},
        {30, "BUTTON", "Check", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 70, 24, 50, 12},
        {40, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 130, 24, 50, 60},
        {IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 63, 44, 50, 14},
        {IDCANCEL, "BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, 120, 44, 50, 14},
    };
    return t;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the creation below, since logProc already writes to the log during
        // WM_INITDIALOG.
        g_log = &log;
        ui::registerDialogTemplate(sample());
        dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9001), nullptr, logProc, 0);
        ASSERT_NE(dlg, nullptr);
        ShowWindow(dlg, SW_SHOW);
    }
    void TearDown() override {
        // A test may have destroyed the dialog itself. One that is still there is destroyed while
        // g_log is set, because WM_DESTROY is logged too.
        if (IsWindow(dlg)) DestroyWindow(dlg);
        ui::setBackend(nullptr);
        g_log = nullptr;
    }
    // Empties the queue without waiting. preTranslate takes the keys meant for the dialog manager,
    // such as Tab, Enter and Escape; a message it has handled must not be dispatched again.
    void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (!ui::preTranslate(m)) DispatchMessageA(&m);
    }
    platform::testing::TempMachine machine;
    Log log;
    HWND dlg = nullptr;
};

TEST_F(DialogTest, TemplateUnitsBecomePixelsWithTheBackendsFrame) {
    RECT wr{}, cr{}, ok{};
    GetWindowRect(dlg, &wr);
    GetClientRect(dlg, &cr);
    EXPECT_EQ(cr.right, 351);  // 234 * 6 / 4
    EXPECT_EQ(cr.bottom, 106); // 65 * 13 / 8 = 105.6, rounded
    // A 3 pixel frame on both sides, and in the height also a caption of 19: 351 + 6 = 357 wide
    // and 106 + 6 + 19 = 131 high.
    EXPECT_EQ(wr.right - wr.left, 351 + 2 * 3);
    EXPECT_EQ(wr.bottom - wr.top, 106 + 2 * 3 + 19);
    EXPECT_EQ(wr.left, (1024 - 357) / 2); // centred on the screen
    EXPECT_EQ(wr.top, (768 - 131) / 2);
    GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
    EXPECT_EQ(ok.left, wr.left + 3 + 95); // 63 units: 94.5 rounds away from zero
    // 44 units are 44 * 13 / 8 = 71.5, rounded to 72 below the caption and the upper frame.
    EXPECT_EQ(ok.top, wr.top + 3 + 19 + 72);
    // The size is converted by itself, not as the difference of two rounded edges: 50 * 6 / 4 =
    // 75, and 14 * 13 / 8 = 22.75 gives 23.
    EXPECT_EQ(ok.right - ok.left, 75);
    EXPECT_EQ(ok.bottom - ok.top, 23);
    POINT p{ok.left, ok.top};
    // Taking the frame and caption off again must give back the 95 and 72 the template's units
    // came to.
    ScreenToClient(dlg, &p);
    EXPECT_EQ(p.x, 95);
    EXPECT_EQ(p.y, 72);
}

TEST(DialogIdTest, ATemplatesControlIdIsAWordAsOnThePlatform) {
    platform::testing::TempMachine machine;
    ui::DialogTemplate t;
    t.id = 9002;
    t.caption = "Ids";
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 50;
    t.cy = 20;
    // Both ids have the same low 16 bits: -1 cut to a word is 0xFFFF, so GetDlgCtrlID gives 65535
    // for either control and not -1.
    t.controls = {{-1, "STATIC", "label", WS_VISIBLE, 1, 1, 40, 8},
                  {0xFFFF, "STATIC", "other", WS_VISIBLE, 1, 10, 40, 8}};
    ui::registerDialogTemplate(t);
    HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9002), nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
    std::vector<int> ids;
    for (HWND c : ui::children(dlg)) ids.push_back(GetDlgCtrlID(c));
    EXPECT_EQ(ids, (std::vector<int>{0xFFFF, 0xFFFF}));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, OtherFrameMetricsChangeTheWindowNotTheClient) {
    // The fixture's dialog was laid out with the default metrics, so it is replaced by one created
    // after the new backend is set.
    DestroyWindow(dlg);
    ui::FrameMetrics m;
    m.captionHeight = 30;
    m.dlgFrameX = m.dlgFrameY = 5;
    m.screenWidth = 800;
    ui::setBackend(std::make_shared<ui::HeadlessBackend>(m));
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9001), nullptr, logProc, 0);
    RECT wr{}, cr{};
    GetWindowRect(dlg, &wr);
    GetClientRect(dlg, &cr);
    EXPECT_EQ(cr.right, 351);
    // 351 + 2 * 5 = 361: the client keeps its size and the window grows around it.
    EXPECT_EQ(wr.right - wr.left, 361);
    EXPECT_EQ(wr.bottom - wr.top, 106 + 10 + 30);
    EXPECT_EQ(wr.left, (800 - 361) / 2);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);
}

TEST_F(DialogTest, EnterPressesTheFocusedOrDefaultButtonEscapeCancels) {
    // Focus is on the first tab stop, the edit: Enter takes the default button.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 20));
    ASSERT_TRUE(ui::input::key(dlg, VK_RETURN));
    pump();
    // With the focus on a button, Enter presses that button and not the default one.
    SetFocus(GetDlgItem(dlg, IDCANCEL));
    ui::input::key(dlg, VK_RETURN);
    pump();
    ui::input::key(dlg, VK_ESCAPE);
    pump();
    std::vector<std::string> commands;
    // The ending " 0" keeps the clicks, whose code BN_CLICKED is 0, and leaves out the focus
    // notifications such as "command 20 256".
    for (auto& e : log.events)
        if (e.rfind("command", 0) == 0 && e.substr(e.size() - 2) == " 0") commands.push_back(e);
    // Enter in the edit gives OK (1), Enter on Cancel gives 2, and Escape gives 2 as well.
    EXPECT_EQ(commands, (std::vector<std::string>{"command 1 0", "command 2 0", "command 2 0"}));
}

// Up and Down in an edit spin the up-down control beside it when that one asks for its buddy's
// arrow keys, and do nothing for one that does not.
TEST_F(DialogTest, ArrowKeysInTheBuddySpinAnUpDownThatAsksForThem) {
    HWND edit = GetDlgItem(dlg, 20);
    for (DWORD arrowKeys : {DWORD{UDS_ARROWKEYS}, DWORD{0}}) {
        SCOPED_TRACE(arrowKeys);
        HWND updown =
            CreateWindowExA(0, UPDOWN_CLASSA, "", WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | arrowKeys, 0, 0,
                            10, 12, dlg, reinterpret_cast<HMENU>(50), nullptr, nullptr);
        SendMessageA(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        SendMessageA(updown, UDM_SETRANGE32, 0, 100);
        // From 10 the keys below go 11, 12, 11, 12. Without UDS_ARROWKEYS the position stays at
        // 10.
        SendMessageA(updown, UDM_SETPOS32, 0, 10);
        SetFocus(edit);
        for (UINT vk : {VK_UP, VK_UP, VK_DOWN, VK_UP})
            ui::input::key(dlg, vk);
        pump();
        EXPECT_EQ(SendMessageA(updown, UDM_GETPOS32, 0, 0), arrowKeys ? 12 : 10);
        // Destroyed before the next pass, so that the edit is not left with the earlier up-down
        // still asking for its arrow keys.
        DestroyWindow(updown);
    }
}

TEST_F(DialogTest, DisabledDefaultButtonIsNotPressed) {
    EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
    // With TRUE as the last argument the first one is the window to focus. The focus has to be in
    // the edit, so that Enter looks for the default button.
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, 20)), TRUE);
    ui::input::key(dlg, VK_RETURN);
    pump();
    EXPECT_FALSE(ui::input::click(GetDlgItem(dlg, IDOK)));
    for (auto& e : log.events) EXPECT_NE(e, "command 1 0");
}

// A disabled window takes no input in any of its controls, as an owner under a modal box does not:
// input is refused when asked for, and input queued before the window was disabled is dropped.
TEST_F(DialogTest, ControlsOfADisabledWindowTakeNoInput) {
    HWND edit = GetDlgItem(dlg, 20), check = GetDlgItem(dlg, 30), combo = GetDlgItem(dlg, 40);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    // Run after both halves of the test: the edit is empty, the box unchecked, the combo without a
    // selection, and the dialog has heard of nothing but focus moves. 256 and 512 are EN_SETFOCUS
    // and EN_KILLFOCUS.
    auto nothingHappened = [&] {
        char text[16];
        GetWindowTextA(edit, text, sizeof text);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(IsDlgButtonChecked(dlg, 30), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
        // Focus may move as the window is disabled; nothing else is told.
        for (auto& e : log.events)
            if (e.rfind("command", 0) == 0 && !e.ends_with(" 256") && !e.ends_with(" 512")) ADD_FAILURE() << e;
    };
    EnableWindow(dlg, FALSE);
    EXPECT_FALSE(ui::input::click(check));
    EXPECT_FALSE(ui::input::click(GetDlgItem(dlg, IDOK)));
    EXPECT_FALSE(ui::input::type(edit, "12", true));
    EXPECT_FALSE(ui::input::choose(combo, 1));
    EXPECT_FALSE(ui::input::key(dlg, VK_RETURN));
    pump();
    nothingHappened();

    // Queued while enabled, read after the window was disabled.
    EnableWindow(dlg, TRUE);
    // These four are accepted because the window is enabled when they are queued. Nothing is
    // pumped before it is disabled again, so the check has to be made a second time when the input
    // is read.
    ASSERT_TRUE(ui::input::type(edit, "12", true));
    ASSERT_TRUE(ui::input::click(check));
    ASSERT_TRUE(ui::input::choose(combo, 1));
    ASSERT_TRUE(ui::input::key(dlg, VK_RETURN));
    EnableWindow(dlg, FALSE);
    pump();
    nothingHappened();
}

// A disabled parent inside the window stands for all its children.
TEST_F(DialogTest, ControlsOfADisabledParentTakeNoInput) {
    // A static serves as a plain container: the check box is the dialog's grandchild, and its own
    // enabled state is never touched.
    HWND panel = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 40, dlg, nullptr, nullptr, nullptr);
    HWND check = CreateWindowExA(0, "BUTTON", "Inner", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 2, 2, 60, 12, panel,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(50)), nullptr, nullptr);
    ASSERT_NE(check, nullptr);
    EnableWindow(panel, FALSE);
    EXPECT_FALSE(ui::input::click(check));
    EnableWindow(panel, TRUE);
    ASSERT_TRUE(ui::input::click(check));
    EnableWindow(panel, FALSE);
    pump();
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The same click goes through once the panel is enabled, which shows that the unchecked state
    // above came from the disabled parent.
    EnableWindow(panel, TRUE);
    ASSERT_TRUE(ui::input::click(check));
    pump();
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(DialogTest, TabAndNextDlgCtlWalkTheTabStops) {
    HWND edit = GetDlgItem(dlg, 20), check = GetDlgItem(dlg, 30), combo = GetDlgItem(dlg, 40);
    ASSERT_EQ(GetFocus(), edit);
    ui::input::key(dlg, VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), check);
    // With FALSE as the last argument, 0 moves to the next tab stop and nonzero to the previous
    // one.
    SendMessageA(dlg, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), combo);
    SendMessageA(dlg, WM_NEXTDLGCTL, 1, FALSE);
    EXPECT_EQ(GetFocus(), check);
    ShowWindow(check, SW_HIDE); // a hidden control is no tab stop
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    // From the edit the next stop would be the check box, but it is hidden now, so the focus goes
    // on to the combo box.
    SendMessageA(dlg, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), combo);
    // Shift+Tab goes back, and Shift is up again afterwards.
    ui::input::key(dlg, VK_TAB, true);
    pump();
    EXPECT_EQ(GetFocus(), edit);
    ui::input::key(dlg, VK_TAB, true);
    pump();
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDCANCEL)); // round from the first to the last
    // GetKeyState sets the high bit of its short while a key is down, so a result that is not
    // negative means the key is up.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    ui::input::key(dlg, VK_TAB);
    pump();
    EXPECT_EQ(GetFocus(), edit);
}

// Mnemonics as the dialog manager takes them: Alt+letter anywhere, the plain letter where the focused
// control takes no characters; a button is clicked, a static or group box hands the focus on to the
// next tab stop; "&&" is a literal "&", and a disabled control or an SS_NOPREFIX static has none.
TEST(MnemonicTest, AltLetterOrPlainLetterActsAsThePlatformsDialogManager) {
    platform::testing::TempMachine machine;
    ui::DialogTemplate t;
    t.id = 9003;
    t.caption = "Keys";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 200;
    t.cy = 100;
    // The order decides where a label's mnemonic leads. "&Name:" is followed by another static,
    // which is no tab stop, so Alt+N reaches edit 20; the group box has combo box 40 right after
    // it, so Alt+G goes there.
    t.controls = {
        {10, "STATIC", "&Name:", WS_VISIBLE, 4, 4, 40, 8},
        {11, "STATIC", "note", WS_VISIBLE, 4, 14, 40, 8},
        {20, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 50, 4, 50, 12},
        {30, "BUTTON", "&Check", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 4, 20, 50, 12},
        {35, "BUTTON", "&Radio", WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, 60, 20, 50, 12},
        {45, "BUTTON", "&Group", WS_VISIBLE | BS_GROUPBOX, 4, 34, 100, 30},
        {40, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 8, 44, 50, 60},
        {12, "STATIC", "A && B", WS_VISIBLE, 4, 66, 40, 8},
        {13, "STATIC", "&Plain", WS_VISIBLE | SS_NOPREFIX, 50, 66, 40, 8},
        {50, "BUTTON", "&Off", WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 100, 66, 40, 14},
        {60, "BUTTON", "Save && &Quit", WS_VISIBLE | WS_TABSTOP, 4, 80, 60, 14},
        {70, "SysListView32", "", WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 130, 4, 60, 40},
        {IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 70, 80, 50, 14},
    };
    ui::registerDialogTemplate(t);
    struct Case {
        const char* what;
        int focus; // the control focused before the key
        UINT key;  // a letter
        bool alt;
        int focusAfter;
        const char* command; // what the dialog is told ("" for nothing)
        UINT check;          // the check box's state afterwards
        const char* edit;    // the edit's text afterwards
    };
    // Each case starts from a new dialog, so a box checked or a letter typed in one does not show
    // in the next.
    const Case cases[] = {
        {"a static's mnemonic focuses the next tab stop", IDOK, 'N', true, 20, "", BST_UNCHECKED, ""},
        {"Alt+letter clicks a check box from an edit", 20, 'C', true, 30, "command 30 0", BST_CHECKED, ""},
        {"the plain letter on a button", IDOK, 'C', false, 30, "command 30 0", BST_CHECKED, ""},
        {"the plain letter in an edit is typed", 20, 'C', false, 20, "", BST_UNCHECKED, "c"},
        {"a group box hands the focus on", 20, 'G', true, 40, "", BST_UNCHECKED, ""},
        {"a radio button is chosen", 20, 'R', true, 35, "command 35 0", BST_UNCHECKED, ""},
        {"after a literal &&", 20, 'Q', true, 60, "command 60 0", BST_UNCHECKED, ""},
        {"a literal && is no mnemonic", 20, 'B', true, 20, "", BST_UNCHECKED, ""},
        {"SS_NOPREFIX shows & as it is", 20, 'P', true, 20, "", BST_UNCHECKED, ""},
        {"a disabled button has none", 20, 'O', true, 20, "", BST_UNCHECKED, ""},
        {"a list takes the plain letter itself", 70, 'C', false, 70, "", BST_UNCHECKED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        g_log = &log;
        HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9003), nullptr, logProc, 0);
        ASSERT_NE(dlg, nullptr);
        ShowWindow(dlg, SW_SHOW);
        SetFocus(GetDlgItem(dlg, c.focus));
        // Creation, showing and SetFocus have already logged events; from here on the log holds
        // only what the key causes.
        log.events.clear();
        ASSERT_TRUE(ui::input::key(dlg, c.key, false, false, c.alt));
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            if (!ui::preTranslate(m)) {
                // Needed here, unlike in the fixture's pump: it makes the character message from
                // the key press, without which the edit would not receive its "c". It is lower
                // case because Shift is not down.
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, c.focusAfter));
        std::string told;
        // Keeps the clicks only and joins them, so a button pressed twice would show as two
        // entries and not match.
        for (auto& e : log.events)
            if (e.rfind("command", 0) == 0 && e.ends_with(" 0")) told += (told.empty() ? "" : ", ") + e;
        EXPECT_EQ(told, c.command);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 30), c.check);
        char text[16] = {};
        GetDlgItemTextA(dlg, 20, text, sizeof text);
        EXPECT_STREQ(text, c.edit);
        EXPECT_GE(GetKeyState(VK_MENU), 0); // Alt is up again
        // The dialog logs its own destruction, so it must go before g_log is cleared and the local
        // log ends.
        DestroyWindow(dlg);
        g_log = nullptr;
    }
    // A doubled "&" becomes a single one and the lone marker before Q disappears.
    EXPECT_EQ(ui::withoutMnemonic("Save && &Quit"), "Save & Quit");
    // 0 stands for no mnemonic: the doubled "&" does not mark the space or the B after it.
    EXPECT_EQ(ui::mnemonicOf("A && B"), 0);
}

// A backend whose font is wider and taller than the platform's: every character 8 x 16 pixels.
class WideFontBackend : public ui::HeadlessBackend {
public:
    // Ignores the font it is asked about. The width is 8 pixels for each byte of the text, so an
    // empty text is 0 wide and still 16 high.
    SIZE textExtent(const LOGFONTA&, const std::string& text) const override {
        return SIZE{static_cast<LONG>(text.size()) * 8, 16};
    }
    std::string name() const override { return "wide"; }
};

TEST_F(DialogTest, BaseUnitsComeFromTheBackendsFont) {
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13)); // the platform's font without a renderer
    // The open dialog was measured with the old font, so a new one is created after the backend is
    // changed.
    DestroyWindow(dlg);
    ui::setBackend(std::make_shared<WideFontBackend>());
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16)); // (8 * 52 / 26 + 1) / 2, the cell height
    dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9001), nullptr, logProc, 0);
    RECT cr{}, ok{};
    GetClientRect(dlg, &cr);
    // 234 * 8 / 4 = 468 wide and 65 * 16 / 8 = 130 high, where the default font gave 351 and 106.
    EXPECT_EQ(cr.right, 234 * 8 / 4);
    EXPECT_EQ(cr.bottom, 65 * 16 / 8);
    GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
    EXPECT_EQ(ok.right - ok.left, 50 * 8 / 4);
    // 4 units across and 8 down are exactly one base unit each way, so the mapped rectangle shows
    // the base units themselves.
    RECT units{0, 0, 4, 8};
    MapDialogRect(dlg, &units);
    EXPECT_EQ(units.right, 8);
    EXPECT_EQ(units.bottom, 16);
}

TEST_F(DialogTest, AListViewRowChosenAsAPersonChoosesItIsSelectedAndNotified) {
    struct Notes {
        std::vector<std::string> changes;
    } notes;
    HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(host, SW_SHOW);
    // Stored before the procedure is replaced, since the new one uses this pointer as soon as a
    // change is notified.
    SetWindowLongPtrA(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&notes));
    // The lambda captures nothing, so the plus can turn it into a plain function pointer. It finds
    // the notes through the window's user data, and writes a row's number with "+" when it becomes
    // selected and "-" otherwise.
    SetWindowLongPtrA(host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == LVN_ITEMCHANGED) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
            reinterpret_cast<Notes*>(GetWindowLongPtrA(h, GWLP_USERDATA))
                ->changes.push_back(std::to_string(nm->iItem) + ((nm->uNewState & LVIS_SELECTED) ? "+" : "-"));
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    }));
    HWND list = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, host,
                                reinterpret_cast<HMENU>(5), nullptr, nullptr);
    for (const char* row : {"a", "b", "c"}) {
        LVITEMA it{};
        it.mask = LVIF_TEXT;
        // An index past the end appends, so the rows keep the order a, b, c.
        it.iItem = 99;
        it.pszText = const_cast<char*>(row);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
    }
    // A start of -1 searches from the first row on; a result of -1 means that no row is selected.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    ASSERT_TRUE(ui::input::choose(list, 1));
    pump();
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(ui::windowInfo(list)->selection, 1);
    ui::input::choose(list, 2);
    pump();
    // Choosing row 2 first takes the selection from row 1, so the second choice notifies twice.
    EXPECT_EQ(notes.changes, (std::vector<std::string>{"1+", "1-", "2+"}));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    // With row 0 gone the selected row "c" has index 1 instead of 2: the selection belongs to the
    // row, not to the number.
    SendMessageA(list, LVM_DELETEITEM, 0, 0); // the selected row moves up with the rest
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    LVITEMA none{};
    // The mask names the selected bit while the state stays 0, so the bit is cleared; the item -1
    // below applies this to all rows.
    none.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    // Row 7 does not exist. Choosing it may be refused at once or accepted and then have no
    // effect; the test fails only if it ends with a selected row.
    EXPECT_FALSE(ui::input::choose(list, 7) && (pump(), SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) != -1));
    // Done while the notes still exist, because the host's procedure holds a pointer to them.
    DestroyWindow(host);
}

TEST_F(DialogTest, TabsThatDoNotFitOneRowTakeMoreAndTheSelectedRowIsNextToTheDisplay) {
    HWND tab = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | TCS_MULTILINE, 0, 0, 200, 150, dlg,
                               nullptr, nullptr, nullptr);
    // At 6 pixels a character each label is 12 pixels wider than its text, at least 40.
    const char* labels[] = {"Watchdog Timer", "Voltage", "Fan", "Temperature", "Remote Reset", "DIN0"};
    for (int i = 0; i < 6; ++i) {
        TCITEMA it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<char*>(labels[i]);
        SendMessageA(tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&it));
    }
    // "Fan" would be 3 * 6 + 12 = 30 and is raised to 40. The first row is 190 wide and another 78
    // would pass 196; the second is 162 and another 40 makes 202, so the last tab stands alone.
    EXPECT_EQ(SendMessageA(tab, TCM_GETROWCOUNT, 0, 0), 3); // 96 + 54 + 40 | 78 + 84 | 40 in 196 pixels
    auto rowOf = [&](int i) {
        RECT r{};
        EXPECT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)));
        return r;
    };
    RECT first = rowOf(0), second = rowOf(1);
    EXPECT_EQ(first.top, second.top);
    EXPECT_EQ(first.left, 2);
    // The three tabs need only 190 pixels and are stretched up to the 2 pixel margin at the right.
    EXPECT_EQ(rowOf(2).right, 198); // a row of several fills the width
    EXPECT_GT(first.top, rowOf(3).top); // the selected row (the first) is the lowest
    RECT display{0, 0, 200, 150};
    SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    // Three rows of 20 with a margin of 2 above and below put the display area at 64.
    EXPECT_EQ(display.top, 2 + 3 * 20 + 2);
    EXPECT_EQ(first.bottom, display.top - 2);
    // Tab 4 is in the second row. The rows turn as a ring: from the top they now stand third,
    // first, second, where before it was second, third, first.
    SendMessageA(tab, TCM_SETCURSEL, 4, 0);
    EXPECT_EQ(rowOf(4).bottom, first.bottom); // its row came down,
    EXPECT_EQ(rowOf(5).top, 2);               // the row after it went to the top
    EXPECT_EQ(rowOf(0).top, 2 + 20);          // and the first one above the selected
    // TRUE asks the opposite question, which window rectangle has this display area, so the first
    // rectangle must come back.
    SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
    EXPECT_EQ(display.right - display.left, 200); // and back
    EXPECT_EQ(display.top, 0);
}

TEST_F(DialogTest, CloseBoxSendsCancelAndDestroyRunsParentFirst) {
    ASSERT_TRUE(ui::input::close(dlg));
    pump();
    // Closing arrives as a command from Cancel. As endOnCommand is still negative, the dialog
    // stays open and has to be destroyed below.
    EXPECT_EQ(log.events.back(), "command 2 0");
    DestroyWindow(dlg);
    EXPECT_EQ(log.events.back(), "destroy");
    EXPECT_FALSE(IsWindow(GetDlgItem(dlg, IDOK)));
}

TEST_F(DialogTest, ShowAndMinimiseSendShowWindowAndSize) {
    // Drops what creation and the first showing logged, so the exact comparison below covers this
    // sequence alone.
    log.events.clear();
    ShowWindow(dlg, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(dlg));
    ShowWindow(dlg, SW_RESTORE);
    EXPECT_FALSE(IsIconic(dlg));
    ShowWindow(dlg, SW_HIDE);
    // The focus may move as the window is minimised and hidden; its notifications are not part of
    // what is compared.
    std::erase_if(log.events, [](const std::string& e) { return e.rfind("command", 0) == 0; });
    // "size 1" is SIZE_MINIMIZED and "size 0" SIZE_RESTORED. Neither step logs a show or hide;
    // only SW_HIDE does.
    EXPECT_EQ(log.events, (std::vector<std::string>{"size 1", "size 0", "hide"}));
    EXPECT_FALSE(ui::input::click(GetDlgItem(dlg, IDOK))); // nothing to click on a hidden window
}

TEST_F(DialogTest, TypingHonoursDigitsOnlyAndTheLimit) {
    HWND edit = GetDlgItem(dlg, 20);
    SendMessageA(edit, EM_LIMITTEXT, 3, 0);
    // Of "1a2345" the letter is refused by ES_NUMBER, then 1, 2 and 3 fill the limit, and 4 and 5
    // find no room.
    ASSERT_TRUE(ui::input::type(edit, "1a2345", true));
    pump();
    char text[16];
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "123");
    ui::input::type(edit, "9", true);
    pump();
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "9");
    int changes = 0;
    for (auto& e : log.events) changes += e == "command 20 768"; // EN_CHANGE
    // 3 for the digits, 1 for clearing "123" and 1 for the 9. Clearing the still empty edit before
    // the first text and the refused characters count for nothing.
    EXPECT_EQ(changes, 5); // three digits, the clearing and the new digit
}

TEST_F(DialogTest, CheckBoxAndComboChangeAsAPersonUsesThem) {
    HWND check = GetDlgItem(dlg, 30), combo = GetDlgItem(dlg, 40);
    ui::input::click(check);
    pump();
    EXPECT_EQ(IsDlgButtonChecked(dlg, 30), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(GetFocus(), check);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    // An index past the last entry selects nothing and is answered with CB_ERR.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    ui::input::choose(combo, 1);
    pump();
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    auto info = ui::windowInfo(combo);
    // For a drop-down list the window's text is that of the chosen entry.
    EXPECT_EQ(info->text, "two");
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "command 40 1"), log.events.end()); // CBN_SELCHANGE
}

TEST_F(DialogTest, TextColourComesFromTheParentsControlColourAnswer) {
    EXPECT_EQ(ui::textColor(GetDlgItem(dlg, 10)), RGB(255, 0, 0));
    // logProc gives no colour for this control, so it keeps black.
    EXPECT_EQ(ui::textColor(GetDlgItem(dlg, 30)), RGB(0, 0, 0));
}

TEST_F(DialogTest, ModalLoopEndsWithTheResultAndReenablesTheOwner) {
    // Any value from 0 up would do; it only lets logProc end the box on a click.
    log.endOnCommand = 1;
    // The timer has no window, so it calls this function from inside the modal loop, where the
    // test itself cannot act.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND box = ui::findTopLevel("Sample");
        // The fixture's dialog has the same caption. Only the box has an owner, which GetParent
        // returns for a popup, so Escape cannot go to the wrong one.
        if (box && GetParent(box)) ui::input::key(box, VK_ESCAPE);
    });
    machine.useVirtualClock();
    INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9001), dlg, logProc, 0);
    KillTimer(nullptr, timer);
    // Escape becomes a click on Cancel, and logProc ends the box with that control's id.
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(dlg));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 20)); // back where it was before the box
    // No template has this id, so no loop is run: the answer is -1, which differs from the ids a
    // click returns, and the reason is in the last error.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, logProc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

// A plain window to own tray icons.
static HWND trayOwner() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "TrayOwner";
    // The result is not looked at, since another test may have registered the class already; the
    // creation below needs only that it exists.
    RegisterClassA(&wc);
    return CreateWindowExA(0, "TrayOwner", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TEST(TrayTest, IconsNeedATrayAndAKnownIcon) {
    platform::testing::TempMachine machine;
    HWND w = trayOwner();
    NOTIFYICONDATAA nid{};
    // This size ends before dwState, so Shell_NotifyIconA takes 64 as the tip's length although
    // the array has room for 128.
    nid.cbSize = NOTIFYICONDATAA_V1_SIZE;
    nid.hWnd = w;
    nid.uFlags = NIF_TIP | NIF_MESSAGE;
    nid.uCallbackMessage = WM_USER + 1;
    std::memset(nid.szTip, 'x', sizeof nid.szTip); // no terminator: read up to the field's end only
    // Nothing has been added yet, and changing an icon does not create it.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &nid));
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    // The same window and number are already in the list, and a second entry is refused instead of
    // replacing the first.
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));
    ASSERT_EQ(ui::trayIcons().size(), 1u);
    EXPECT_EQ(ui::trayIcons()[0].tip.size(), 64u);
    // The number is 0 because the zeroed record never sets uID.
    EXPECT_TRUE(ui::input::trayDoubleClick(w, 0));
    MSG m;
    std::vector<LPARAM> mouse;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_USER + 1) mouse.push_back(m.lParam);
    // A double click comes as four callback messages with the mouse message in lParam; the second
    // press is the double click itself, not another button down.
    EXPECT_EQ(mouse, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
    // The second argument takes the tray away. The icon was deleted above, so the refusal now
    // comes from the backend and not from a duplicate.
    ui::setBackend(std::make_shared<ui::HeadlessBackend>(ui::FrameMetrics{}, false));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));
    ui::setBackend(nullptr);
    DestroyWindow(w);
}

// The system passes the 88 bytes of the first form on the 32-bit platform; the whole record has a
// 128-character tip field.
TEST(TrayTest, RecordSizeChoosesTheTipField) {
    platform::testing::TempMachine machine;
    HWND w = trayOwner();
    struct Case {
        DWORD cbSize;
        bool accepted;
        std::size_t tip;
    } cases[] = {{87, false, 0}, {88, true, 64}, {NOTIFYICONDATAA_V1_SIZE, true, 64}, {sizeof(NOTIFYICONDATAA), true, 127}};
    for (const Case& c : cases) {
        NOTIFYICONDATAA nid{};
        nid.cbSize = c.cbSize;
        nid.hWnd = w;
        nid.uFlags = NIF_TIP;
        std::memset(nid.szTip, 'x', sizeof nid.szTip - 1);
        EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &nid) != FALSE, c.accepted) << c.cbSize;
        if (!c.accepted) continue;
        ASSERT_EQ(ui::trayIcons().size(), 1u);
        EXPECT_EQ(ui::trayIcons()[0].tip.size(), c.tip) << c.cbSize;
        // Removed before the next size is tried, as the same window and number would be refused as
        // a duplicate.
        EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    }
    DestroyWindow(w);
}

TEST(IconTest, SystemAndRegisteredIcons) {
    EXPECT_EQ(ui::iconName(LoadIconA(nullptr, IDI_HAND)), "hand");
    EXPECT_EQ(ui::iconName(LoadIconA(nullptr, IDI_EXCLAMATION)), "exclamation");
    // An id that is not registered yet gives null; the same call works after registerIcon.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(128)), nullptr);
    ui::registerIcon(128, "normal");
    HICON a = LoadIconA(nullptr, MAKEINTRESOURCEA(128));
    EXPECT_EQ(ui::iconName(a), "normal");
    // Loading again gives the same handle, so handles can be compared to tell icons apart.
    EXPECT_EQ(a, LoadIconA(nullptr, MAKEINTRESOURCEA(128)));
}

TEST(MulDivTest, RoundsHalfAwayFromZero) {
    // 63 * 6 / 4 = 94.5 becomes 95, and its negative below goes to -95, away from zero and not up
    // to -94.
    EXPECT_EQ(MulDiv(63, 6, 4), 95);
    EXPECT_EQ(MulDiv(65, 13, 8), 106);
    EXPECT_EQ(MulDiv(-63, 6, 4), -95);
    // A divisor of 0 is answered with -1 and no division is made, so -1 alone does not tell an
    // error from a real result.
    EXPECT_EQ(MulDiv(5, 1, 0), -1);
}

} // namespace
