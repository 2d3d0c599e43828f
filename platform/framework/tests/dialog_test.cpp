// Dialogs, data exchange and property sheets, driven as a person would through the window layer.
#include "framework/framework.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui = platform::ui;

namespace {

// Runs dialogs, message boxes and property sheets through their modal loops with steps queued in
// advance. A modal test queues steps with then(), each a caption and a function, and calls
// DoModal(), which blocks. The fixture's timer fires inside that loop and runs the next step once
// a window with its caption is found. What follows DoModal() checks the return code, the dialog's
// members or a shared log. Steps run strictly in queue order, so the last one has to close the
// window that still runs.
constexpr int IDD_SETTINGS = 7001;
constexpr int IDD_PAGE_A = 7002;
constexpr int IDD_PAGE_B = 7003;
constexpr int IDC_ENABLE = 1010;
constexpr int IDC_NAME = 1011;
constexpr int IDC_TIMEOUT = 1012;
constexpr int IDC_APPLYNOW = 1013;

// Registers three templates, each page derived from the one before: the settings box, page A as a
// copy of it, page B as a copy of page A. The order of the control list matters, because the pages
// keep only its leading entries.
void registerTemplates() {
    ui::DialogTemplate t;
    t.id = IDD_SETTINGS;
    t.caption = "Settings";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        {IDC_ENABLE, "BUTTON", "Enable", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 80, 10},
        {IDC_NAME, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 7, 20, 80, 12},
        {IDC_TIMEOUT, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 7, 35, 40, 12},
        {IDC_APPLYNOW, "BUTTON", "Now", WS_VISIBLE | WS_TABSTOP, 100, 7, 50, 14},
        {IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 90, 80, 50, 14},
        {IDCANCEL, "BUTTON", "Cancel", WS_VISIBLE | WS_TABSTOP, 143, 80, 50, 14},
    };
    ui::registerDialogTemplate(t);
    ui::DialogTemplate a = t;
    a.id = IDD_PAGE_A;
    a.caption = "Watchdog Timer";
    a.style = WS_CHILD | WS_CAPTION | DS_CONTROL;
    // Keeps the check box and both edits and drops the three buttons; page B later keeps the check
    // box alone.
    a.controls.resize(3);
    ui::registerDialogTemplate(a);
    ui::DialogTemplate b = a;
    b.id = IDD_PAGE_B;
    b.caption = "Voltage";
    b.cx = 220;
    b.controls.resize(1);
    ui::registerDialogTemplate(b);
}

// Acts on the first shown window with the caption, from a timer of the thread that runs the loop.
struct Script {
    std::vector<std::pair<std::string, std::function<void(HWND)>>> steps;
    size_t next = 0;
};
// A timer callback gets no user pointer, so it reaches the current fixture's script through this
// global, which lives from SetUp to TearDown.
Script* g_script = nullptr;

void CALLBACK runScript(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_script || g_script->next >= g_script->steps.size()) {
        KillTimer(nullptr, id);
        return;
    }
    // These are references into the vector, so a step must not queue further steps: growth could
    // move the entry while its function is running.
    auto& [caption, step] = g_script->steps[g_script->next];
    if (HWND w = ui::findTopLevel(caption)) {
        // Advanced before the call, because a step may open another modal loop before it returns.
        // The timer ticks of that loop come back here and would otherwise start the same step
        // again instead of the one that answers the new box.
        ++g_script->next;
        step(w);
    }
}

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.useVirtualClock();
        registerTemplates();
        g_script = &script;
        timer = SetTimer(nullptr, 0, 20, runScript);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        g_script = nullptr;
    }
    // Whatever a step captures by reference must live until DoModal() returns, since nothing runs
    // at the time of queuing.
    void then(const std::string& caption, std::function<void(HWND)> step) { script.steps.emplace_back(caption, std::move(step)); }
    static std::string text(HWND dlg, int id) {
        char buf[128];
        GetDlgItemTextA(dlg, id, buf, sizeof buf);
        return buf;
    }

    platform::testing::TempMachine machine;
    Script script;
    UINT_PTR timer = 0;
};

class SettingsDialog : public CDialog {
public:
    SettingsDialog() : CDialog(IDD_SETTINGS) {
        HandleCommand(IDC_APPLYNOW, &SettingsDialog::OnApplyNow);
        HandleCommand(IDC_ENABLE, [this] { ++clicks; });
    }
    // Serves both directions: members to controls when the dialog opens, controls to members for
    // UpdateData(TRUE). A DDV call names no control, so it has to follow the DDX_Text of its own
    // field, before the next field is exchanged.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Check(pDX, IDC_ENABLE, enable);
        DDX_Text(pDX, IDC_NAME, name);
        DDV_MaxChars(pDX, name, 8);
        DDX_Text(pDX, IDC_TIMEOUT, timeout);
        DDV_MinMaxInt(pDX, timeout, 5, 255);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        initialised = true;
        return TRUE;
    }
    void OnApplyNow() { applied = UpdateData(TRUE); }

    int enable = 1;
    CString name = "box";
    int timeout = 30;
    int clicks = 0;
    bool initialised = false;
    // Starts at a value that is neither TRUE nor FALSE, so a handler that never ran differs from
    // one whose exchange failed.
    BOOL applied = -1;
};

// One click takes the check box from 1 to 0, the nine characters of "monitor-1" lose the last to
// the limit of 8, and 120 lies within 5 to 255, so Enter ends the box with IDOK.
TEST_F(FrameworkTest, ModalDialogExchangesDataAndEndsWithOk) {
    SettingsDialog dlg;
    then("Settings", [](HWND w) {
        EXPECT_EQ(IsDlgButtonChecked(w, IDC_ENABLE), 1u);
        EXPECT_EQ(text(w, IDC_NAME), "box");
        EXPECT_EQ(text(w, IDC_TIMEOUT), "30");
        EXPECT_EQ(SendDlgItemMessageA(w, IDC_NAME, EM_GETLIMITTEXT, 0, 0), 8); // the length limit reaches the edit
        ui::input::click(GetDlgItem(w, IDC_ENABLE));
        ui::input::type(GetDlgItem(w, IDC_NAME), "monitor-1", true);
        ui::input::type(GetDlgItem(w, IDC_TIMEOUT), "120", true);
        ui::input::key(w, VK_RETURN);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.initialised);
    EXPECT_EQ(dlg.clicks, 1);
    EXPECT_EQ(dlg.enable, 0);
    EXPECT_EQ(dlg.name, "monitor-"); // typed into an edit limited to 8
    EXPECT_EQ(dlg.timeout, 120);
}

// The script alternates between the dialog and the message box: 300 fails on OK, Enter dismisses
// the box, the Now button fails on the same entry, Escape dismisses that box, and a last Escape
// cancels the dialog.
TEST_F(FrameworkTest, InvalidEntryReportsThroughTheFrameworksMessageAndKeepsTheDialog) {
    SettingsDialog dlg;
    then("Settings", [](HWND w) {
        ui::input::type(GetDlgItem(w, IDC_TIMEOUT), "300", true);
        ui::input::click(GetDlgItem(w, IDOK));
    });
    std::string message;
    then("Message", [&](HWND box) {
        auto kids = ui::children(box);
        ASSERT_FALSE(kids.empty());
        // The platform's own box names its text control "Static", ours "STATIC".
        auto isStatic = [](const std::string& c) { return c == "STATIC" || c == "Static"; };
        // An icon is a static control too, so the type bits of the style keep it apart from the
        // text; if several texts matched, the last would win.
        for (HWND k : kids)
            if (auto info = ui::windowInfo(k);
                isStatic(info->className) && (info->style & SS_TYPEMASK) != SS_ICON && !info->text.empty())
                message = info->text;
#ifndef _WIN32
        // The validation's message asks for the exclamation icon, shown left of the text (the
        // platform's own box draws its icon itself).
        HICON icon = nullptr;
        for (HWND k : kids)
            if (auto info = ui::windowInfo(k);
                isStatic(info->className) && (info->style & SS_TYPEMASK) == SS_ICON)
                icon = info->icon;
        EXPECT_EQ(ui::iconName(icon), "exclamation");
#endif
        ui::input::key(box, VK_RETURN);
    });
    then("Settings", [](HWND w) {
        // Still open, the focus back on the wrong entry.
        EXPECT_EQ(GetFocus(), GetDlgItem(w, IDC_TIMEOUT));
        ui::input::click(GetDlgItem(w, IDC_APPLYNOW));
    });
    then("Message", [](HWND box) { ui::input::key(box, VK_ESCAPE); });
    then("Settings", [](HWND w) { ui::input::key(w, VK_ESCAPE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(message, "Please enter an integer between 5 and 255.");
    // FALSE and not -1: the Now handler did run, and its exchange failed without closing the
    // dialog.
    EXPECT_EQ(dlg.applied, FALSE);
    EXPECT_EQ(dlg.timeout, 300); // the member took the text before the range check, as the framework does
}

// The refusal comes from the conversion to int, ahead of DDV_MinMaxInt, which is why the message
// names no range.
TEST_F(FrameworkTest, TextThatIsNoNumberIsRefused) {
    SettingsDialog dlg;
    std::string message;
    then("Settings", [](HWND w) {
        SetDlgItemTextA(w, IDC_TIMEOUT, "");
        ui::input::key(w, VK_RETURN);
    });
    then("Message", [&](HWND box) {
        message = ui::windowInfo(ui::children(box)[0])->text;
        ui::input::key(box, VK_RETURN);
    });
    then("Settings", [](HWND w) { ui::input::close(w); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(message, "Please enter an integer.");
}

TEST_F(FrameworkTest, ModelessDialogLivesUntilDestroyedAndRunsItsHandlers) {
    SettingsDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_SETTINGS));
    EXPECT_TRUE(dlg.initialised);
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
    dlg.ShowWindow(SW_SHOW);
    // Sent and not posted, so the handler has finished when applied is read. The untouched values,
    // a three-letter name and 30, pass both checks.
    SendMessageA(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_APPLYNOW, BN_CLICKED), 0);
    EXPECT_EQ(dlg.applied, TRUE);
    // Copied first because DestroyWindow() resets m_hWnd, and IsWindow still needs the old handle.
    HWND h = dlg.m_hWnd;
    dlg.DestroyWindow();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Writes its callbacks to a log that several pages can share, so one vector shows the order of
// calls across pages. The log is held by reference and must outlive them.
class Page : public CPropertyPage {
public:
    Page(UINT id, std::vector<std::string>& log) : CPropertyPage(id), log_(log) {}
    BOOL OnInitDialog() override {
        log_.push_back("init " + GetCaption().str());
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        log_.push_back("active " + GetCaption().str());
        return TRUE;
    }
    // Leaves out the base version, so no data exchange takes part: allowLeave alone decides, and a
    // refused attempt is logged as well.
    BOOL OnKillActive() override {
        log_.push_back("kill " + GetCaption().str());
        return allowLeave;
    }
    void OnOK() override { log_.push_back("ok " + GetCaption().str()); }
    bool allowLeave = true;

private:
    std::vector<std::string>& log_;
};

TEST_F(FrameworkTest, PropertySheetCreatesPagesWhenShownAndAPageMayRefuseToLeave) {
    std::vector<std::string> log;
    Page a(IDD_PAGE_A, log), b(IDD_PAGE_B, log);
    CPropertySheet sheet("System Monitor Property");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    then("System Monitor Property", [&](HWND w) {
        EXPECT_EQ(GetDlgItem(w, ID_APPLY_NOW), nullptr);
        EXPECT_NE(GetDlgItem(w, IDOK), nullptr);
        EXPECT_NE(a.m_hWnd, nullptr);
        EXPECT_EQ(b.m_hWnd, nullptr); // not shown yet
        HWND tab = GetDlgItem(w, AFX_IDC_TAB_CONTROL);
        EXPECT_EQ(ui::windowInfo(tab)->items, (std::vector<std::string>{"Watchdog Timer", "Voltage"}));
        a.allowLeave = false;
        ui::input::choose(tab, 1);
    });
    // After the refusal the selection is back at 0 and page B still has no window, so the old page
    // is asked before the new one is created.
    then("System Monitor Property", [&](HWND w) {
        HWND tab = GetDlgItem(w, AFX_IDC_TAB_CONTROL);
        EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(b.m_hWnd, nullptr);
        a.allowLeave = true;
        ui::input::choose(tab, 1);
    });
    then("System Monitor Property", [&](HWND w) {
        EXPECT_NE(b.m_hWnd, nullptr);
        EXPECT_TRUE(IsWindowVisible(b.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(a.m_hWnd));
        // The page sits inside the tab control's display area, as large as the largest page.
        RECT tab{}, page{};
        GetWindowRect(GetDlgItem(w, AFX_IDC_TAB_CONTROL), &tab);
        GetWindowRect(b.m_hWnd, &page);
        // The page starts 4 pixels inside the tab control. The width below counts that margin on
        // both sides: the 220 units of page B, the wider template, plus 8 pixels.
        EXPECT_EQ(page.left, tab.left + 4);
        EXPECT_EQ(tab.right - tab.left, ui::unitsToPixelsX(220) + 8);
        ui::input::key(w, VK_RETURN);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // Page A is asked twice, refusing the first time, and gets no second "active" entry after
    // that. On Enter only the page in front is asked to leave, then OnOK reaches both pages in the
    // order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{"init Watchdog Timer", "active Watchdog Timer", "kill Watchdog Timer",
                                             "kill Watchdog Timer", "init Voltage", "active Voltage", "kill Voltage",
                                             "ok Watchdog Timer", "ok Voltage"}));
}

// The keyboard changes pages as on the platform: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown/PageUp
// from anywhere in the sheet (round the end), arrows, Home and End on the focused tab row (not
// round the end); a page that refuses to leave keeps its tab whichever key asks. On Windows the
// keys are posted to the focused control and the platform's own modal loop reads them.
TEST_F(FrameworkTest, TheKeyboardChangesPagesFromAnywhereInTheSheetAndOnTheTabRow) {
    std::vector<std::string> log;
    // With only two pages, next and previous would lead to the same one, so a third is added. It
    // reuses template A, hence the checks go by index and not by caption.
    Page a(IDD_PAGE_A, log), b(IDD_PAGE_B, log), c(IDD_PAGE_A, log);
    CPropertySheet sheet("System Monitor Property");
    for (Page* p : {&a, &b, &c})
        sheet.AddPage(p);
    struct Key {
        UINT vk;
        bool shift, control, onTabRow;
        int page;
    };
    // Each entry starts from the page the one before it reached, beginning at 0: Ctrl+Tab gives 1,
    // 2 and round to 0, then Shift goes back round to 2. Changing an entry therefore shifts what
    // later ones must expect. Both platform branches end on page 0, which the steps after the loop
    // rely on.
    const Key keys[] = {
        {VK_TAB, false, true, false, 1},
        {VK_TAB, false, true, false, 2},
        {VK_TAB, false, true, false, 0},
        {VK_TAB, true, true, false, 2},
        {VK_PRIOR, false, true, false, 1},
        {VK_NEXT, false, true, false, 2},
        {VK_NEXT, false, true, false, 0},
#ifdef _WIN32
        // The tab row is the platform's tab control, which takes the left and right arrows only.
        {VK_RIGHT, false, false, true, 1},
        {VK_RIGHT, false, false, true, 2},
        {VK_RIGHT, false, false, true, 2},
        {VK_LEFT, false, false, true, 1},
        {VK_LEFT, false, false, true, 0},
        {VK_LEFT, false, false, true, 0},
#else
        {VK_HOME, false, false, true, 0},  {VK_END, false, false, true, 2},
        {VK_LEFT, false, false, true, 1},  {VK_RIGHT, false, false, true, 2},
        {VK_RIGHT, false, false, true, 2}, {VK_UP, false, false, true, 1},
        {VK_HOME, false, false, true, 0},  {VK_LEFT, false, false, true, 0},
#endif
    };
    // Each step checks the page the previous key led to and then presses its own key, so a key
    // that is only posted can be handled before it is judged. The step after the loop judges the
    // last one.
    for (size_t i = 0; i < std::size(keys); ++i) {
        // The index is captured by value because the loop has ended before any step runs.
        then("System Monitor Property", [&, i](HWND w) {
            if (i > 0) {
                EXPECT_EQ(sheet.GetActiveIndex(), keys[i - 1].page) << "after key " << i - 1;
            }
            HWND tab = GetDlgItem(w, AFX_IDC_TAB_CONTROL);
            // Ctrl keys from a control of the page in front, the others on the focused tab row.
            HWND focus =
                keys[i].onTabRow ? tab : GetNextDlgTabItem(sheet.GetActivePage()->m_hWnd, nullptr, FALSE);
            ::SetFocus(focus);
            ui::input::key(w, keys[i].vk, keys[i].shift, keys[i].control);
        });
    }
    then("System Monitor Property", [&](HWND w) {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        a.allowLeave = false;
        ui::input::key(w, VK_TAB, false, true);
    });
    then("System Monitor Property", [&](HWND w) {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(SendMessageA(GetDlgItem(w, AFX_IDC_TAB_CONTROL), TCM_GETCURSEL, 0, 0), 0);
        a.allowLeave = true;
        ui::input::key(w, VK_ESCAPE);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// A page with the default OnKillActive: its data exchange decides whether the tab may change.
class TimeoutPage : public CPropertyPage {
public:
    TimeoutPage() : CPropertyPage(IDD_PAGE_A) {}
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_TIMEOUT, timeout);
        DDV_MinMaxInt(pDX, timeout, 5, 255);
    }
    int timeout = 30;
};

// 3 lies below the minimum of 5, so the tab change is refused with the message; 60 passes, and
// Enter closes the sheet with it.
TEST_F(FrameworkTest, InvalidEntryOnAPageKeepsThePageAndReports) {
    std::vector<std::string> log;
    TimeoutPage a;
    Page b(IDD_PAGE_B, log);
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    std::string message;
    then("Sheet", [&](HWND w) {
        // Looked up through the page, because GetDlgItem finds direct children only and the edit
        // belongs to the page, not the sheet.
        ui::input::type(GetDlgItem(a.m_hWnd, IDC_TIMEOUT), "3", true);
        ui::input::choose(GetDlgItem(w, AFX_IDC_TAB_CONTROL), 1);
    });
    then("Message", [&](HWND box) {
        message = ui::windowInfo(ui::children(box)[0])->text;
        ui::input::key(box, VK_RETURN);
    });
    then("Sheet", [&](HWND w) {
        EXPECT_EQ(SendMessageA(GetDlgItem(w, AFX_IDC_TAB_CONTROL), TCM_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(b.m_hWnd, nullptr);
        EXPECT_EQ(GetFocus(), GetDlgItem(a.m_hWnd, IDC_TIMEOUT));
        ui::input::type(GetDlgItem(a.m_hWnd, IDC_TIMEOUT), "60", true);
        ui::input::key(w, VK_RETURN);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(message, "Please enter an integer between 5 and 255.");
    EXPECT_EQ(a.timeout, 60);
}

TEST_F(FrameworkTest, SheetWithoutTheFlagHasAnApplyButton) {
    std::vector<std::string> log;
    Page a(IDD_PAGE_A, log);
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a);
    then("Sheet", [](HWND w) {
        EXPECT_NE(GetDlgItem(w, ID_APPLY_NOW), nullptr);
        ui::input::close(w);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Both boxes carry the same caption, so the steps depend on the search finding the inner box while
// it is up and the outer one afterwards.
TEST_F(FrameworkTest, NestedModalBoxesReturnInOrder) {
    SettingsDialog outer;
    INT_PTR inner = 0;
    outer.HandleCommand(IDC_APPLYNOW, [&] {
        SettingsDialog second;
        // Makes the outer dialog the owner, which is the window disabled during the inner run and
        // the one GetParent() returns in the second step.
        second.m_pParentWnd = &outer;
        inner = second.DoModal();
    });
    then("Settings", [](HWND w) { ui::input::click(GetDlgItem(w, IDC_APPLYNOW)); });
    then("Settings", [](HWND w) {
        EXPECT_FALSE(IsWindowEnabled(GetParent(w))); // the owner is disabled while the inner box runs
        ui::input::key(w, VK_ESCAPE);
    });
    then("Settings", [](HWND w) {
        EXPECT_TRUE(IsWindowEnabled(w));
        ui::input::key(w, VK_ESCAPE);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(inner, IDCANCEL);
}

} // namespace
