// The monitoring pass: an error's road from the driver's latch to the window, the tray, the event
// log and the actions, and what Reset and Buzzer Off undo.
#include "monitor_fixture.h"

namespace monitor_test {
namespace {

class Cycle : public MonitorTest {
protected:
    void SetUp() override {
        startBoard();
        startMonitor();
    }
    // +12 V below its lower limit: the driver latches event 2 at its next comparison.
    void lowTwelveVolts() { set(2, 10200); }
    void answerReset(bool ok) {
        actOnWindow("Reset Message", [ok](HWND box) { platform::ui::input::click(GetDlgItem(box, ok ? 5500 : 5501)); });
        dlg_->ShowWindow(SW_SHOW); // a person answers the box of the shown window
        click(IDC_RESET);
    }
};

TEST_F(Cycle, NoErrorLeavesTheNormalStateAlone) {
    for (int k = 0; k < 3; ++k) dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 0);
    EXPECT_FALSE(enabled(IDC_RESET));
    EXPECT_FALSE(enabled(IDC_BUZZER_OFF));
    EXPECT_EQ(tray().tip, "System Monitor User");
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-normal");
    EXPECT_TRUE(recordedCodes().empty());
    EXPECT_NE(dlg_->m_nTimerId, 0u);
}

TEST_F(Cycle, AnErrorSeenOnEveryPassIsRecordedOnceAndMarkedUntilReset) {
    store("VOLT", "LED", "1");
    lowTwelveVolts();
    for (int k = 0; k < 3; ++k) dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_EQ(text(1080), "Error");
    EXPECT_EQ(text(1078), "No Error");
    EXPECT_TRUE(enabled(IDC_RESET));
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-error");
    std::vector<int> codes = recordedCodes();
    EXPECT_EQ(count(codes, 2), 1);     // the item's record, once between resets
    EXPECT_EQ(count(codes, 0x102), 1); // the engine lit the LED
    EXPECT_TRUE(boardState()["scenario"]["ras_led"].get<bool>());

    // The reading comes back: the mark stays (errors are latched) until Reset.
    set(2, 12000);
    dlg_->MonitorCycle();
    EXPECT_EQ(text(1080), "Error");

    answerReset(true);
    EXPECT_EQ(dlg_->ErrorState, 0);
    EXPECT_EQ(text(1080), "No Error");
    EXPECT_FALSE(enabled(IDC_RESET));
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-normal");
    EXPECT_FALSE(boardState()["scenario"]["ras_led"].get<bool>());
    EXPECT_FALSE(boardState()["readings"][2]["event"].get<bool>());
    dlg_->MonitorCycle();
    EXPECT_EQ(count(recordedCodes(), 2), 1);
}

TEST_F(Cycle, AfterResetAnItemStillInErrorIsRecordedAgain) {
    lowTwelveVolts();
    dlg_->MonitorCycle();
    answerReset(true);
    // The driver latches again at its next comparison while the reading is still low.
    patch({{"sensors", {{"v12", {{"raw", *board::fromUnits(2, 10100)}}}}}});
    dlg_->MonitorCycle();
    EXPECT_EQ(count(recordedCodes(), 2), 2);
    EXPECT_EQ(text(1080), "Error");
}

TEST_F(Cycle, ResetAnsweredWithCancelKeepsTheErrorState) {
    lowTwelveVolts();
    dlg_->MonitorCycle();
    answerReset(false);
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_EQ(text(1080), "Error");
    EXPECT_TRUE(enabled(IDC_RESET));
}

TEST_F(Cycle, NoRecordWhenTheSectionDoesNotRecordButTheErrorIsShown) {
    store("VOLT", "Event", "0");
    lowTwelveVolts();
    dlg_->MonitorCycle();
    EXPECT_EQ(count(recordedCodes(), 2), 0);
    EXPECT_EQ(text(1080), "Error");
    EXPECT_TRUE(enabled(IDC_RESET));
}

TEST_F(Cycle, BuzzerOffIsEnabledByTheErrorAndDisabledWhenPressed) {
    store("VOLT", "Buzzer", "1");
    lowTwelveVolts();
    dlg_->MonitorCycle();
    EXPECT_TRUE(enabled(IDC_BUZZER_OFF));
    EXPECT_EQ(BuzzerStartFlag, 1);
    click(IDC_BUZZER_OFF);
    EXPECT_FALSE(enabled(IDC_BUZZER_OFF));
    EXPECT_EQ(BuzzerStartFlag, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg_->m_hWnd, IDC_MINIMIZE));
    // The engine sounds an item's buzzer once between resets: later passes leave it off.
    dlg_->MonitorCycle();
    EXPECT_FALSE(enabled(IDC_BUZZER_OFF));
}

TEST_F(Cycle, TheWatchdogEventIsRaisedInTheUserViewToo) {
    // The user view has no watchdog field; the error is still raised.
    patch({{"events", {15}}});
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_EQ(count(recordedCodes(), 15), 1);
}

TEST_F(Cycle, ALostTrayIconComesBackWithinOnePassWithTheErrorIcon) {
    lowTwelveVolts();
    dlg_->MonitorCycle();
    // The shell went away and came back: the icon is gone and the window knows it.
    dlg_->m_Tasktray.TasktrayDelete();
    dlg_->m_bTrayIcon = 0;
    platform::ui::setBackend(std::make_shared<platform::ui::HeadlessBackend>(platform::ui::FrameMetrics{}, false));
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_bTrayIcon, 0);
    EXPECT_TRUE(platform::ui::trayIcons().empty());
    platform::ui::setBackend(nullptr);
    dlg_->MonitorCycle();
    EXPECT_NE(dlg_->m_bTrayIcon, 0);
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-error");
    EXPECT_EQ(tray().tip, "System Monitor User");
}

TEST_F(Cycle, DestroyingTheWindowStopsTheWatchdogAndRemovesTheIcon) {
    dlg_->MonitorCycle();
    EXPECT_TRUE(boardState()["scenario"]["watchdog"]["running"].get<bool>());
    dlg_->DestroyWindow();
    EXPECT_FALSE(boardState()["scenario"]["watchdog"]["running"].get<bool>());
    EXPECT_TRUE(platform::ui::trayIcons().empty());
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)); // the message loop ends
}

} // namespace
} // namespace monitor_test
