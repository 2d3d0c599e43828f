// The Mirror Disk page: the power policy list on NT 4.x, the page without a mirror controller.
#include "page_mirror.h"
#include "setup_fixture.h"

namespace {

// Visibility is checked for kList and kLabel, which the page shows or hides as a pair. The other
// ids are checked for being enabled or greyed.
constexpr int kEnable = 1065, kLabel = 1158, kList = 1159, kAction = 1066, kBuzzer = 1072, kPopup = 1069,
              kText = 1068, kDOut0 = 1100;
constexpr const char* kNt4 = "os.platform = 2\nos.major = 4\nos.minor = 0\nos.build = 1381\ndevice.* = none\n";

// The system text goes straight to SetupTest, so a derived fixture changes the simulated system by
// passing another string.
class HwsetupMirrorPage : public SetupTest {
protected:
    explicit HwsetupMirrorPage(const char* os = kNt4) : SetupTest(os) {}
    // Sub-keys are numbered from 00 without gaps, in vector order: the fourth entry lands in
    // MIRROR\Policies\03. The two-digit padding is part of the key name.
    void Policies(const std::vector<std::pair<std::string, std::string>>& entries) {
        for (size_t i = 0; i < entries.size(); ++i) {
            char sub[32];
            std::snprintf(sub, sizeof sub, "MIRROR\\Policies\\%02d", static_cast<int>(i));
            Store(sub, "Item", entries[i].first);
            Store(sub, "Time", entries[i].second);
        }
    }
    // The controller state has to be set before Host, because showing the page already acts on it.
    // Passing 0 means no controller was found.
    void Show(CZR_PropertyPageMirror& page, int found = 1) {
        page.SetMirrorFound(found);
        Host(&page);
    }
};

class HwsetupMirrorPageNt5 : public HwsetupMirrorPage {
protected:
    HwsetupMirrorPageNt5() : HwsetupMirrorPage("os.platform = 2\nos.major = 5\ndevice.* = none\n") {}
};

TEST_F(HwsetupMirrorPage, PolicyEntriesAreListedInKeyOrderAndTheStoredTimeIsSelected) {
    Policies({{"Never", "0"}, {"After 5 mins", "300"}, {"After 10 mins", "600"}, {"After 20 mins", "1200"}});
    // 600 belongs to the third entry, so the zero-based selection must be 2. Choosing row 3
    // afterwards must bring that row's Time, 1200, into m_nTurnoff.
    Store("MIRROR", "Turnoff", "600");
    CZR_PropertyPageMirror page;
    Show(page);
    auto list = platform::ui::windowInfo(Item(kList));
    EXPECT_TRUE(Shown(kList));
    EXPECT_TRUE(Shown(kLabel));
    EXPECT_EQ(list->items, (std::vector<std::string>{"Never", "After 5 mins", "After 10 mins", "After 20 mins"}));
    EXPECT_EQ(list->selection, 2);
    ASSERT_TRUE(platform::ui::input::choose(Item(kList), 3));
    Pump();
    EXPECT_EQ(page.m_nTurnoff, 1200);
    EXPECT_EQ(page.IsChanged(), 1);
    page.SaveSettings();
    EXPECT_EQ(Stored("MIRROR", "Turnoff"), "1200");
}

TEST_F(HwsetupMirrorPage, AGapInTheSubKeyNumbersHidesTheList) {
    Policies({{"Never", "0"}, {"After 5 mins", "300"}});
    // Keys 00, 01 and 05 exist, so the numbering breaks at 02. The page then hides the whole list
    // instead of showing the two entries before the gap.
    Store("MIRROR\\Policies\\05", "Item", "Odd");
    Store("MIRROR\\Policies\\05", "Time", "9");
    Store("MIRROR", "Turnoff", "300");
    CZR_PropertyPageMirror page;
    Show(page);
    EXPECT_FALSE(Shown(kList));
    EXPECT_FALSE(Shown(kLabel));
    page.SaveSettings();
    EXPECT_EQ(Stored("MIRROR", "Turnoff"), "300");
}

TEST_F(HwsetupMirrorPage, AStoredTimeMatchingNoEntrySelectsNothingAndIsKept) {
    Policies({{"Never", "0"}, {"After 5 mins", "300"}});
    // 42 equals neither 0 nor 300. Falling back to the first row would turn it into 0 on the next
    // save, so the selection stays at -1.
    Store("MIRROR", "Turnoff", "42");
    CZR_PropertyPageMirror page;
    Show(page);
    EXPECT_EQ(platform::ui::windowInfo(Item(kList))->selection, -1);
    EXPECT_EQ(page.IsChanged(), 0);
    page.SaveSettings();
    EXPECT_EQ(Stored("MIRROR", "Turnoff"), "42");
}

TEST_F(HwsetupMirrorPage, ALongItemNameIsCutToNineteenCharacters) {
    // The name has 25 characters, and the nineteenth is the "m" of "minutes", where the listed
    // text ends.
    Policies({{"After twenty long minutes", "1200"}});
    CZR_PropertyPageMirror page;
    Show(page);
    EXPECT_EQ(platform::ui::windowInfo(Item(kList))->items, (std::vector<std::string>{"After twenty long m"}));
}

TEST_F(HwsetupMirrorPageNt5, LaterSystemsHideTheListEvenWithPolicies) {
    Policies({{"Never", "0"}});
    CZR_PropertyPageMirror page;
    Show(page);
    EXPECT_FALSE(Shown(kList));
    EXPECT_FALSE(Shown(kLabel));
    EXPECT_TRUE(Enabled(kEnable));
}

TEST_F(HwsetupMirrorPage, WithoutAControllerMonitoringIsSwitchedOffAndThePageGreyed) {
    Policies({{"Never", "0"}});
    // The starting value is asserted so that the later "0" proves a write. It comes from showing
    // the page, as SaveSettings is not called here.
    ASSERT_EQ(Stored("MIRROR", "Flag"), "1");
    CZR_PropertyPageMirror page;
    EXPECT_EQ(page.m_bEnable, 1);
    Show(page, 0);
    EXPECT_EQ(Stored("MIRROR", "Flag"), "0");
    EXPECT_EQ(page.m_bEnable, 0);
    for (int id : {kEnable, kAction, kBuzzer, kPopup, kText, kDOut0}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Shown(kList));
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST_F(HwsetupMirrorPage, EnableGreysTheActionsButNotTheList) {
    Policies({{"Never", "0"}});
    // The text edit also depends on the popup setting. Without this value it would be grey from
    // the start and the checks on kText would prove nothing about Enable.
    Store("MIRROR", "Message", "1");
    CZR_PropertyPageMirror page;
    Show(page);
    EXPECT_TRUE(Enabled(kText));
    Click(kEnable);
    for (int id : {kAction, kBuzzer, kPopup, kText, kDOut0}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(kList));
    Click(kEnable);
    EXPECT_TRUE(Enabled(kText));
}

TEST_F(HwsetupMirrorPage, SavingKeepsLedAndEventAsStored) {
    Store("MIRROR", "LED", "1");
    Store("MIRROR", "Event", "0");
    CZR_PropertyPageMirror page;
    page.m_bBuzzer = 1;
    page.SaveSettings();
    EXPECT_EQ(Stored("MIRROR", "LED"), "1");
    EXPECT_EQ(Stored("MIRROR", "Event"), "0");
    EXPECT_EQ(Stored("MIRROR", "Buzzer"), "1");
    // The page was loaded while LED was "1", yet the second save must not bring the value back
    // from what was loaded.
    Remove("MIRROR", "LED");
    page.SaveSettings();
    bool found = true;
    Stored("MIRROR", "LED", &found);
    EXPECT_FALSE(found); // an unreadable LED is not made up
}

} // namespace
