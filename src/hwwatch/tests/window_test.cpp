// The main window's own behaviour: hiding and showing through the tray, the SMART list's columns,
// the notice window and the longer period while a shutdown is under way.
#include "monitor_fixture.h"

namespace monitor_test {
namespace {

class Window : public MonitorTest {
protected:
    void SetUp() override {
        startBoard();
        startMonitor();
    }
    bool shown() { return platform::ui::windowInfo(dlg_->m_hWnd)->shown; }
};

TEST_F(Window, StartsHiddenShowsOnATrayDoubleClickAndHidesWhenMinimized) {
    EXPECT_FALSE(shown());
    SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    EXPECT_FALSE(shown());
    SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(shown());
    click(IDC_MINIMIZE);
    EXPECT_FALSE(shown());
}

TEST_F(Window, TheSmartListHasItsThreeColumns) {
    auto info = platform::ui::windowInfo(GetDlgItem(dlg_->m_hWnd, IDC_SMART_LIST));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->columns.size(), 3u);
    EXPECT_EQ(info->columns[0].text, "Device No.");
    EXPECT_EQ(info->columns[1].text, "Model");
    EXPECT_EQ(info->columns[2].text, "Status");
    EXPECT_EQ(info->columns[0].width, 70);
    EXPECT_EQ(info->columns[1].width, 220);
    EXPECT_EQ(info->columns[2].width, 80);
}

TEST_F(Window, TheNoticeShowsItsTextAndOkHidesIt) {
    dlg_->ShowNotice("Remote RAS Error.");
    HWND notice = platform::ui::findTopLevel("System Monitor");
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(notice, dlg_->m_hWnd);
    char text[64] = {};
    GetDlgItemTextA(notice, IDC_NOTICE_TEXT, text, sizeof text);
    EXPECT_STREQ(text, "Remote RAS Error.");
    EXPECT_EQ(platform::ui::iconName(reinterpret_cast<HICON>(SendDlgItemMessageA(notice, IDC_NOTICE_ICON, STM_GETICON, 0, 0))),
              "exclamation");
    SendMessageA(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(notice));
    dlg_->ShowNotice("Remote RAS Error.");
    EXPECT_TRUE(IsWindowVisible(notice)); // the same window comes back
    dlg_->CloseNotice();
    EXPECT_FALSE(IsWindow(notice));
}

TEST_F(Window, AStartedShutdownStretchesThePeriodToTenSeconds) {
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 1000u);
    store("VOLT", "Shutdown", "1");
    set(2, 10200);
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 10000u);
    // The request is made once; the following passes are one second apart again.
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 1000u);
}

} // namespace
} // namespace monitor_test
