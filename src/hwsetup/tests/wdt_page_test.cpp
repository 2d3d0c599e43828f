// The Watchdog Timer page: the timeout entry, its corrections and box, and OS Restart.
#include "page_wdt.h"
#include "setup_fixture.h"

namespace {

constexpr int kTimeout = 1043, kSpin = 1029, kEnable = 1036, kAction = 1063, kLed = 1038, kBuzzer = 1039,
              kPopup = 1040, kShutdown = 1041, kRestart = 1044, kText = 1042, kDOut0 = 1154, kDOut3 = 1157;

class HwsetupWdtPage : public SetupTest {};

// CheckTimeout returns whether the entry was valid and hands out the number as typed, while the
// edit and m_nTimeout get the corrected one. For 300 that is 0, 300 and 255.
TEST_F(HwsetupWdtPage, CheckTimeoutCorrectsTheEntry) {
    struct Case {
        const char* typed;
        int read;
        int valid;
        const char* shown;
    };
    // Both limits are valid and their neighbours are not: 4 goes up to 5, 256 down to 255. Text
    // without a number reads as 0 and so ends at 5.
    const Case cases[] = {{"30", 30, 1, "30"}, {"5", 5, 1, "5"},     {"255", 255, 1, "255"}, {"4", 4, 0, "5"},
                          {"3", 3, 0, "5"},    {"256", 256, 0, "255"}, {"300", 300, 0, "255"}, {"abc", 0, 0, "5"},
                          {"", 0, 0, "5"}};
    CZR_PropertyPageWDT page;
    Host(&page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SetWindowTextA(Item(kTimeout), c.typed);
        Pump();
        // No case reads as -1, so a call that left the value unset would show.
        int value = -1;
        EXPECT_EQ(page.CheckTimeout(&value), c.valid);
        EXPECT_EQ(value, c.read);
        EXPECT_EQ(Text(kTimeout), c.shown);
        EXPECT_EQ(page.m_nTimeout, std::atoi(c.shown));
    }
}

TEST_F(HwsetupWdtPage, TabAwayFromABadEntryShowsOneBoxAndPutsTheFocusBack) {
    CZR_PropertyPageWDT page;
    Host(&page);
    Type(kTimeout, "4");
    // The focus has to start in the edit, or Tab would not raise its kill-focus notification.
    ASSERT_EQ(GetFocus(), Item(kTimeout));
    BoxScript script;
    int boxes = 0;
    std::vector<std::string> lines;
    script.Then("Error Message", [&](HWND box) {
        ++boxes;
        lines = BoxScript::Lines(box);
        EXPECT_EQ(page.m_bErrorShown, 1);
        BoxScript::Press(box, 5500);
    });
    // The box runs its own loop inside the kill-focus notification.
    platform::ui::input::key(sheet_->m_hWnd, VK_TAB);
    Pump();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"Please entry an integer between 5 and 255", " "}));
    EXPECT_EQ(Text(kTimeout), "5");
    EXPECT_EQ(GetFocus(), Item(kTimeout));
    EXPECT_EQ(page.m_bErrorShown, 0); // cleared when the focus came back
    EXPECT_EQ(page.m_nTimeout, 5);
    // The spin control has to follow the correction too, or its next step would start from a stale
    // position.
    EXPECT_EQ(platform::ui::windowInfo(Item(kSpin))->position, 5);
}

// The first call refuses to leave, shows the box and corrects 256 to 255. The second finds a valid
// entry, so it agrees without another box.
TEST_F(HwsetupWdtPage, LeavingTheTabWithABadEntryKeepsThePageOnceThenLetsGo) {
    CZR_PropertyPageWDT page;
    Host(&page);
    SetWindowTextA(Item(kTimeout), "256");
    Pump();
    BoxScript script;
    int boxes = 0;
    script.Then("Error Message", [&](HWND box) {
        ++boxes;
        BoxScript::Press(box, 5500);
    });
    EXPECT_FALSE(page.OnKillActive());
    Pump();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Text(kTimeout), "255");
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(boxes, 1);
}

// One step up from 255 gives 5 and one step down from 5 gives 255, with the edit and the member in
// step.
TEST_F(HwsetupWdtPage, SpinWrapsAtBothEnds) {
    Store("WDT", "Timeout", "255");
    CZR_PropertyPageWDT page;
    Host(&page);
    EXPECT_EQ(Text(kTimeout), "255");
    platform::ui::input::spin(Item(kSpin), 1);
    Pump();
    EXPECT_EQ(Text(kTimeout), "5");
    EXPECT_EQ(page.m_nTimeout, 5);
    platform::ui::input::spin(Item(kSpin), -1);
    Pump();
    EXPECT_EQ(Text(kTimeout), "255");
    EXPECT_EQ(page.m_nTimeout, 255);
}

TEST_F(HwsetupWdtPage, ShutdownAndRestartExcludeEachOtherAndRestartGreysTheOutputs) {
    // With Message on, the text edit is usable to begin with, so its greying below comes from
    // Shutdown.
    Store("WDT", "Message", "1");
    CZR_PropertyPageWDT page;
    Host(&page);
    Click(kShutdown);
    EXPECT_FALSE(Enabled(kRestart));
    EXPECT_FALSE(Enabled(kBuzzer));
    EXPECT_FALSE(Enabled(kText));
    EXPECT_TRUE(Enabled(kDOut0));
    Click(kShutdown);
    EXPECT_TRUE(Enabled(kRestart));
    EXPECT_TRUE(Enabled(kText));
    Click(kRestart);
    // Restart greys more than Shutdown does: the LED and the outputs go as well.
    for (int id : {kShutdown, kBuzzer, kPopup, kText, kLed, kDOut0, kDOut3}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(kAction));
    // Enable off and on again with Restart ticked: the outputs stay usable on this path.
    Click(kEnable);
    for (int id : {kTimeout, kRestart, kAction, kDOut0}) EXPECT_FALSE(Enabled(id)) << id;
    // The spin control stays enabled although the edit beside it is greyed.
    EXPECT_TRUE(Enabled(kSpin));
    Click(kEnable);
    EXPECT_TRUE(Enabled(kDOut0));
    EXPECT_FALSE(Enabled(kShutdown));
    EXPECT_TRUE(Enabled(kRestart));
}

// Reset is the stored name of the Restart box. Loading it as 1 greys the outputs, unlike switching
// Enable off and on with Restart ticked.
TEST_F(HwsetupWdtPage, ShownPageWithRestartStoredGreysTheOutputs) {
    Store("WDT", "Reset", "1");
    CZR_PropertyPageWDT page;
    Host(&page);
    EXPECT_FALSE(Enabled(kDOut0));
    EXPECT_FALSE(Enabled(kShutdown));
    EXPECT_TRUE(Enabled(kRestart));
    auto spin = platform::ui::windowInfo(Item(kSpin));
    EXPECT_EQ(spin->rangeLow, 5);
    EXPECT_EQ(spin->rangeHigh, 255);
}

// The comparison is between numbers, not text: a stored "030" loads as 30 and counts as unchanged.
// Saving then writes plain "45" and clears the changed state.
TEST_F(HwsetupWdtPage, TimeoutIsStoredAsDecimalTextAndLeadingZerosAreNoChange) {
    Store("WDT", "Timeout", "030");
    CZR_PropertyPageWDT page;
    EXPECT_EQ(page.m_nTimeout, 30);
    EXPECT_EQ(page.IsChanged(), 0);
    Host(&page);
    Type(kTimeout, "45");
    EXPECT_EQ(page.m_nTimeout, 45);
    EXPECT_EQ(page.IsChanged(), 1);
    page.SaveSettings();
    EXPECT_EQ(Stored("WDT", "Timeout"), "45");
    EXPECT_EQ(Stored("WDT", "Reset"), "0");
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST_F(HwsetupWdtPage, UnreadableSectionGivesTheClearedPageWithTimeoutFive) {
    Store("WDT", "Timeout", "60");
    // One missing value makes the whole section unreadable, so the stored 60 is not used either.
    Remove("WDT", "Reset");
    CZR_PropertyPageWDT page;
    EXPECT_EQ(page.m_nTimeout, 5);
    EXPECT_EQ(page.m_bEnable, 0);
    // The default for LED is 1, so a 0 here shows a cleared page and not one filled with defaults.
    EXPECT_EQ(page.m_bLed, 0);
    EXPECT_EQ(page.m_bErrorShown, 0);
    // A page that could not be loaded counts as changed even though nobody has edited it.
    EXPECT_EQ(page.IsChanged(), 1);
}

} // namespace
