// The sensor panel of both views on the simulated board.
#include "monitor_fixture.h"

#include <cstdio>

namespace monitor_test {
namespace {

std::string volts(int item, int raw) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", board::toUnits(item, raw) * 0.001);
    return text;
}

class AdminPanel : public MonitorTest {
protected:
    AdminPanel() : MonitorTest("administrator") {}
};

class UserPanel : public MonitorTest {};

TEST_F(AdminPanel, ShowsValuesAndLimitsInTheirFormats) {
    board().sensors[2].raw = *board::fromUnits(2, 12000);
    board().sensors[3].raw = *board::fromUnits(3, -12000);
    board().sensors[6].raw = *board::fromUnits(6, 4500);
    board().sensors[8].raw = *board::fromUnits(8, 40);
    startBoard();
    startMonitor();
    const board::Board& b = sim_.board();
    struct Field {
        int id;
        std::string text;
    };
    const Field fields[] = {
        {1003, "+3.3V"}, {1006, "No Error"},
        {1017, volts(2, b.sensors[2].raw)}, {1018, volts(2, b.sensors[2].upper)}, {1019, volts(2, b.sensors[2].lower)},
        {1025, volts(3, b.sensors[3].raw)}, {1027, volts(3, b.sensors[3].lower)},
        {1037, std::to_string(board::toUnits(6, b.sensors[6].raw))},
        {1039, std::to_string(board::toUnits(6, b.sensors[6].lower))},
        {1049, "40"}, {1050, std::to_string(board::toUnits(8, b.sensors[8].upper))},
        {1004, "Stop"},
    };
    for (const Field& f : fields) EXPECT_EQ(text(f.id), f.text) << f.id;
    char caption[64] = {};
    GetWindowTextA(dlg_->m_hWnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "System Monitor Administrator");
}

TEST_F(AdminPanel, NotMonitoredItemsShowDisableInEveryFieldTheyHave) {
    board().sensors[2].monitored = false; // a voltage: status, value, both limits
    board().sensors[6].monitored = false; // a fan: no upper limit
    board().sensors[9].monitored = false; // a temperature: no lower limit
    startBoard();
    startMonitor();
    for (int id : {1016, 1017, 1018, 1019, 1036, 1037, 1039, 1052, 1053, 1054}) {
        EXPECT_EQ(text(id), "Disable") << id;
        EXPECT_FALSE(enabled(id)) << id;
    }
    for (int label : {1008, 1034, 1046}) EXPECT_FALSE(enabled(label)) << label;
    EXPECT_TRUE(enabled(1003));
    EXPECT_EQ(text(1006), "No Error");
    // A disabled item is never read again: a pass leaves its value field alone.
    dlg_->MonitorCycle();
    EXPECT_EQ(text(1017), "Disable");
    EXPECT_EQ(text(1037), "Disable");
}

TEST_F(AdminPanel, ValuesFollowTheBoardEverySecondAndTheWatchdogCountsDown) {
    startBoard();
    startMonitor();
    set(8, 51);
    dlg_->MonitorCycle();
    EXPECT_EQ(text(1049), "51");
    // The pass refreshed the watchdog, which runs when the settings switch it on.
    nlohmann::json wdt = boardState()["scenario"]["watchdog"];
    EXPECT_EQ(wdt["count"], 5);
}

TEST_F(UserPanel, HasStatusOnlyAndNeverShowsValues) {
    board().sensors[7].monitored = false;
    startBoard();
    startMonitor();
    EXPECT_EQ(text(1078), "No Error");
    EXPECT_EQ(text(1080), "No Error");
    EXPECT_EQ(text(1075), "Disable");
    EXPECT_FALSE(enabled(1075));
    EXPECT_FALSE(enabled(1066));
    EXPECT_TRUE(enabled(1067));
    EXPECT_EQ(dlg_->GetDlgItem(IDC_WATCHDOG_STATE), nullptr);
    dlg_->MonitorCycle();
    // The user template's 1067 is the system temperature's label, not a value field.
    EXPECT_EQ(text(1067), "System");
    EXPECT_EQ(text(1069), "+3.3V");
    char caption[64] = {};
    GetWindowTextA(dlg_->m_hWnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "System Monitor");
}

TEST_F(UserPanel, SetupChangedToMonitoredShowsNoErrorAfterReset) {
    board().sensors[0].monitored = false;
    startBoard();
    startMonitor();
    EXPECT_EQ(text(1078), "Disable");
    patch({{"sensors", {{"v3_3", {{"monitored", true}}}}}});
    // Reset re-reads every item's setup.
    actOnWindow("Reset Message", [](HWND box) { platform::ui::input::click(GetDlgItem(box, 5500)); });
    EnableWindow(GetDlgItem(dlg_->m_hWnd, IDC_RESET), TRUE);
    dlg_->ShowWindow(SW_SHOW); // a person answers the box of the shown window
    click(IDC_RESET);
    EXPECT_EQ(text(1078), "No Error");
    EXPECT_TRUE(enabled(1069));
}

} // namespace
} // namespace monitor_test
