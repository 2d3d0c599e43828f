// The monitor page family on the headless window layer: loading, greying, saving, comparing.
#include "page_monitor.h"
#include "setup_fixture.h"

namespace {

class HwsetupMonitorPage : public SetupTest {};

// The ids come from the shared page table, so these tests follow the entry that the table holds
// for this page.
const CZR_MonitorPageIds& Volt = g_MonitorPageIds[MONITOR_VOLT];

// The three strings are stored as they are before the page loads; the three flags are the expected
// enabled state of each control group.
struct GreyRow {
    const char* name;
    const char* enable;
    const char* shutdown;
    const char* popup;
    bool actions; // Error Action group, DOUT0-3, OS Shutdown
    bool alarms;  // Buzzer, PopupMessage, LED
    bool text;
};

TEST_F(HwsetupMonitorPage, ShownPageFollowsTheGreyingRuleForEveryCombination) {
    // The rows show which setting wins. With Enable off everything is grey, although Shutdown and
    // the popup are on. With Shutdown on the text stays grey even though the popup is "1". The
    // popup decides about the text only once Enable is on and Shutdown is off.
    const GreyRow rows[] = {
        {"enable off", "0", "1", "1", false, false, false},
        {"shutdown on", "1", "1", "1", true, false, false},
        {"popup off", "1", "0", "0", true, true, false},
        {"popup on", "1", "0", "1", true, true, true},
    };
    for (const GreyRow& r : rows) {
        SCOPED_TRACE(r.name);
        Store("VOLT", "Flag", r.enable);
        Store("VOLT", "Shutdown", r.shutdown);
        Store("VOLT", "Message", r.popup);
        // A new page is built for each row after the values are stored, because the constructor is
        // what loads them.
        CZR_PropertyPageVolt page;
        Host(&page);
        EXPECT_TRUE(Enabled(Volt.nEnable));
        for (int id : {Volt.nAction, Volt.nDOut[0], Volt.nDOut[3], Volt.nShutdown}) EXPECT_EQ(Enabled(id), r.actions) << id;
        for (int id : {Volt.nBuzzer, Volt.nPopup, Volt.nLed}) EXPECT_EQ(Enabled(id), r.alarms) << id;
        EXPECT_EQ(Enabled(Volt.nText), r.text);
        // The window is taken down by hand while the row's page still exists. The next row calls
        // Store and Host again, and the test framework runs TearDown once more at the end, so it
        // must tolerate repeated calls and leave the fixture usable.
        TearDown();
    }
}

TEST_F(HwsetupMonitorPage, ShutdownGreysTheAlarmsAndUntickingRestoresThem) {
    // With the popup off, unticking Shutdown must bring back the alarm boxes but not the text
    // edit. This catches code that simply enables everything again.
    Store("VOLT", "Message", "0");
    CZR_PropertyPageVolt page;
    Host(&page);
    Click(Volt.nShutdown);
    EXPECT_EQ(page.m_bShutdown, 1);
    EXPECT_FALSE(Enabled(Volt.nBuzzer));
    EXPECT_FALSE(Enabled(Volt.nLed));
    EXPECT_FALSE(Enabled(Volt.nText));
    // Shutdown greys the alarms only; the outputs can still be chosen together with it.
    EXPECT_TRUE(Enabled(Volt.nDOut[2]));
    Click(Volt.nShutdown);
    EXPECT_TRUE(Enabled(Volt.nBuzzer));
    EXPECT_TRUE(Enabled(Volt.nPopup));
    EXPECT_FALSE(Enabled(Volt.nText)); // PopupMessage is not ticked
    Click(Volt.nPopup);
    EXPECT_TRUE(Enabled(Volt.nText));
}

TEST_F(HwsetupMonitorPage, UntickedEnableKeepsTheTicksAndSavesThem) {
    Store("VOLT", "DOut2", "1");
    CZR_PropertyPageVolt page;
    Host(&page);
    Click(Volt.nEnable);
    EXPECT_FALSE(Enabled(Volt.nDOut[2]));
    // Greying changes whether the box can be used, not its tick. That is why the save below still
    // writes DOut2 as "1" next to a Flag of "0".
    EXPECT_EQ(SendMessageA(Item(Volt.nDOut[2]), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(page.IsChanged(), 1);
    page.SaveSettings();
    EXPECT_EQ(Stored("VOLT", "Flag"), "0");
    EXPECT_EQ(Stored("VOLT", "DOut2"), "1");
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST_F(HwsetupMonitorPage, FanDoutBoxesSaveUnderTheirLabelsNotTheirIdOrder) {
    CZR_PropertyPageFan page;
    Host(&page);
    const CZR_MonitorPageIds& fan = g_MonitorPageIds[MONITOR_FAN];
    EXPECT_EQ(Text(1097), "DOUT1");
    Click(1097);
    // Ids 1097 and 1098 are neighbours but stand for DOUT1 and DOUT3. Code that counted ids
    // upwards would save the second tick as DOut2, which is why DOut2 is checked to be "0".
    Click(1098); // "DOUT3"
    page.SaveSettings();
    EXPECT_EQ(Stored("FAN", "DOut1"), "1");
    EXPECT_EQ(Stored("FAN", "DOut2"), "0");
    EXPECT_EQ(Stored("FAN", "DOut3"), "1");
    EXPECT_EQ(fan.nDOut[3], 1098);
}

TEST_F(HwsetupMonitorPage, EveryMemberLoadsItsOwnSectionAndSavesItBack) {
    for (int k = 0; k < MONITOR_PAGE_COUNT; ++k) {
        const CZR_MonitorPageIds& ids = g_MonitorPageIds[k];
        SCOPED_TRACE(ids.pszSection);
        Store(ids.pszSection, "Popedit", std::string("text of ") + ids.pszSection);
        Store(ids.pszSection, "DOut0", "1");
        // The base class is built directly from a table entry, so a new row in the table is
        // covered without a class of its own. The text contains the section name, which exposes a
        // page that reads another section.
        CZR_PropertyPageMonitor page(ids);
        EXPECT_EQ(page.m_strPopedit.str(), std::string("text of ") + ids.pszSection);
        EXPECT_EQ(page.m_bDOut[0], 1);
        EXPECT_EQ(page.IsChanged(), 0);
        page.m_bBuzzer = 1;
        EXPECT_EQ(page.IsChanged(), 1);
        page.SaveSettings();
        EXPECT_EQ(Stored(ids.pszSection, "Buzzer"), "1");
        EXPECT_EQ(page.IsChanged(), 0);
    }
}

TEST_F(HwsetupMonitorPage, AFlagOfTwoLoadsAsOffIsNoChangeAndIsRewrittenAsZero) {
    // Loading and comparing must treat "2" alike: it counts as 0 in both, so an untouched page
    // reports no change although the stored text differs from the "0" that a save writes.
    Store("TEMP", "LED", "2");
    CZR_PropertyPageTemp page;
    EXPECT_EQ(page.m_bLed, 0);
    EXPECT_EQ(page.IsChanged(), 0);
    page.SaveSettings();
    EXPECT_EQ(Stored("TEMP", "LED"), "0");
}

TEST_F(HwsetupMonitorPage, SavingRewritesEventWithItsStoredValue) {
    // Event survives a save only as a flag: "1" stays "1", while "7" is written back as "0".
    for (const char* event : {"1", "0", "7"}) {
        Store("DIN2", "Event", event);
        CZR_PropertyPageDIn2 page;
        page.SaveSettings();
        EXPECT_EQ(Stored("DIN2", "Event"), std::string(event) == "1" ? "1" : "0");
    }
}

TEST_F(HwsetupMonitorPage, AnUnreadableValueClearsThePageAndCountsAsAChange) {
    // A single missing value is enough to clear the whole page, including the flags and text that
    // could still be read.
    Remove("VOLT", "DOut3");
    CZR_PropertyPageVolt page;
    EXPECT_EQ(page.m_bEnable, 0);
    EXPECT_EQ(page.m_bLed, 0);
    EXPECT_TRUE(page.m_strPopedit.IsEmpty());
    EXPECT_EQ(page.IsChanged(), 1);
    // Saving now writes the cleared state over the section: DOut3 is created again as "0", and
    // Flag and Popedit lose their earlier contents.
    page.SaveSettings();
    EXPECT_EQ(Stored("VOLT", "Flag"), "0");
    EXPECT_EQ(Stored("VOLT", "DOut3"), "0");
    EXPECT_EQ(Stored("VOLT", "Popedit"), "");
}

TEST_F(HwsetupMonitorPage, PopupTextTakesFiftyCharactersAndTheEditRefusesTheFiftyFirst) {
    Store("VOLT", "Message", "1");
    CZR_PropertyPageVolt page;
    Host(&page);
    std::string fifty(50, 'x');
    // 51 characters are typed and the last one differs, so the comparison shows that the "y" was
    // dropped and not one of the first fifty.
    Type(Volt.nText, fifty + "y");
    EXPECT_EQ(Text(Volt.nText), fifty);
    EXPECT_EQ(page.m_strPopedit.str(), fifty);
    EXPECT_TRUE(page.OnKillActive());
    page.SaveSettings();
    EXPECT_EQ(Stored("VOLT", "Popedit"), fifty);
}

TEST_F(HwsetupMonitorPage, PopupTextIsComparedCaseForCase) {
    Store("VOLT", "Popedit", "Power Error");
    CZR_PropertyPageVolt page;
    // The two texts differ only in the case of "P" and "E", so a comparison that ignored case
    // would report no change.
    page.m_strPopedit = "power error";
    EXPECT_EQ(page.IsChanged(), 1);
}

TEST_F(HwsetupMonitorPage, SmartKeepsPollingAndLogfileAndHasNoShutdownBox) {
    Store("SMART", "Polling", "120");
    Store("SMART", "Logfile", "1");
    CZR_PropertyPageSMART page;
    Host(&page);
    EXPECT_FALSE(Shown(1169));
    page.m_bShutdown = 1; // no member of its own: index 10 is "Polling"
    page.SaveSettings();
    // Had the save put m_bShutdown into that slot, Polling would now read "1" instead of "120".
    EXPECT_EQ(Stored("SMART", "Polling"), "120");
    EXPECT_EQ(Stored("SMART", "Logfile"), "1");
    EXPECT_TRUE(Enabled(1160));
    Click(1160);
    for (int id = 1161; id <= 1168; ++id) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(HwsetupMonitorPage, SmartPageWithoutPollingCountsAsChanged) {
    // Nothing on the page was touched; the missing value alone makes it differ from the store.
    Remove("SMART", "Polling");
    CZR_PropertyPageSMART page;
    EXPECT_EQ(page.IsChanged(), 1);
}

class HwsetupSmartOnOldSystem : public SetupTest {
protected:
    // The system reports version 3.51, which is what makes the page treat SMART as unavailable.
    HwsetupSmartOnOldSystem() : SetupTest("os.platform = 2\nos.major = 3\nos.minor = 51\nos.build = 1057\ndevice.* = none\n") {}
};

TEST_F(HwsetupSmartOnOldSystem, OpeningTheTabSwitchesSmartOffAndGreysEnable) {
    ASSERT_EQ(Stored("SMART", "Flag"), "1");
    CZR_PropertyPageSMART page;
    // Loading alone leaves the flag at 1. The switch-off happens when the page is shown, and it
    // reaches the store, the member and the tick box together, so IsChanged stays 0.
    EXPECT_EQ(page.m_bEnable, 1);
    Host(&page);
    EXPECT_EQ(Stored("SMART", "Flag"), "0");
    EXPECT_EQ(page.m_bEnable, 0);
    EXPECT_FALSE(Enabled(1160));
    EXPECT_EQ(SendMessageA(Item(1160), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(Enabled(1166));
    EXPECT_EQ(page.IsChanged(), 0);
}

} // namespace
