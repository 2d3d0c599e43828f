// The Remote RAS page (interface list, filter, addresses) and the Remote Reset page.
#include "host_addresses.h"
#include "page_misc.h"
#include "page_netras.h"
#include "setup_fixture.h"

#include <cstring>

namespace {

// Drives the Remote RAS and Remote Reset pages inside the test process, without starting the
// program. A test first puts values in the store, then constructs the page, which loads them,
// hosts it in a window, sends input and calls SaveSettings before reading the store again. The
// order matters: a value stored after the construction is not in the page's members. Most Remote
// RAS tests replace the address lookup by a fake, so the interface list does not depend on the
// computer.
constexpr int kEnable = 1084, kGroup = 1094, kVoltage = 1085, kList = 1000, kPort = 1001, kFilter = 1095,
              kServer1 = 1096, kServer2 = 1097, kPowerInterval = 1098;

// The page takes the lookup as a plain function pointer, which cannot carry data, so the fake's
// answer and its result live in these two globals.
std::vector<std::uint32_t> g_addresses;
bool g_lookupWorks = true;
bool FakeAddresses(std::vector<std::uint32_t>* out) {
    *out = g_addresses;
    // The list is filled even when failure is reported, so a test can combine both as it likes.
    return g_lookupWorks;
}

class HwsetupNetRasPage : public SetupTest {
protected:
    // The fake has to be in place before Host, because hosting the page is what fills the
    // interface list.
    void Show(CZR_PropertyPageNetRas& page, std::vector<std::uint32_t> addresses, bool works = true) {
        g_addresses = std::move(addresses);
        g_lookupWorks = works;
        page.m_pfnLocalAddresses = FakeAddresses;
        Host(&page);
    }
    // Leaves the page, which must refuse: the text of the box that says why.
    static std::string RefusedWhenLeft(CZR_PropertyPageNetRas& page) {
        // The box is modal and keeps OnKillActive from returning, so the answer is scripted
        // beforehand. The script notes the text and then presses OK; without a box the returned
        // message stays empty.
        BoxScript script;
        std::string message;
        script.Then("Message", [&](HWND box) {
            char buf[200] = {};
            for (HWND c : platform::ui::children(box))
                if (GetDlgCtrlID(c) != IDOK && !platform::ui::windowInfo(c)->icon)
                    GetWindowTextA(c, buf, sizeof buf);
            message = buf;
            platform::ui::input::click(GetDlgItem(box, IDOK));
        });
        EXPECT_FALSE(page.OnKillActive());
        return message;
    }
    std::vector<std::string> Rows() const { return platform::ui::windowInfo(Item(kList))->items; }
    int Selection() const { return platform::ui::windowInfo(Item(kList))->selection; }
};

// Addresses are in host order with the first number in the highest byte: C0 A8 01 0A is 192, 168,
// 1, 10.
constexpr std::uint32_t kLan = 0xC0A8010A;  // 192.168.1.10
constexpr std::uint32_t kLab = 0x0A000005;  // 10.0.0.5
constexpr std::uint32_t kLoop = 0x7F000001; // 127.0.0.1

TEST_F(HwsetupNetRasPage, OneAddressKeepsAutoWhichIsChosenForAnyInterface) {
    Store("NETRAS", "Flag", "1");
    CZR_PropertyPageNetRas page;
    Show(page, {kLan});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[Auto]", "192.168.1.10"}));
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(page.m_bAutoEntry, 1);
    EXPECT_EQ(page.m_nInterface, 0u);
    ASSERT_TRUE(platform::ui::input::choose(Item(kList), 1));
    // The page learns of the new selection through messages, so they are handled before its member
    // is read.
    Pump();
    EXPECT_EQ(page.m_nInterface, kLan);
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "Interface"), "192.168.1.10");
}

TEST_F(HwsetupNetRasPage, TwoAddressesDropAutoAndTheFirstBecomesTheInterface) {
    Store("NETRAS", "Interface", "172.16.0.1");
    CZR_PropertyPageNetRas page;
    Show(page, {kLab, kLan});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.5", "192.168.1.10"}));
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(page.m_bAutoEntry, 0);
    EXPECT_EQ(page.m_nInterface, kLab);
    EXPECT_EQ(page.IsChanged(), 1);
}

TEST_F(HwsetupNetRasPage, TheStoredInterfaceIsSelectedAndLoopbackCountsButIsNotListed) {
    Store("NETRAS", "Interface", "192.168.1.10");
    CZR_PropertyPageNetRas page;
    // Two addresses are found, so "[Auto]" is dropped, although only one of them is listed.
    Show(page, {kLoop, kLan});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"192.168.1.10"}));
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(page.m_nInterface, kLan);
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST_F(HwsetupNetRasPage, AFailedLookupLeavesOnlyAuto) {
    Store("NETRAS", "Interface", "192.168.1.10");
    CZR_PropertyPageNetRas page;
    Show(page, {}, false);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[Auto]"}));
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(page.m_nInterface, 0u);
}

TEST_F(HwsetupNetRasPage, TheFilterGreysOnlyTheAddressesAndEnableGreysEverything) {
    Store("NETRAS", "Flag", "1");
    CZR_PropertyPageNetRas page;
    Show(page, {kLan});
    for (int id : {kGroup, kVoltage, kList, kPort, kFilter, kPowerInterval}) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(kServer1));
    EXPECT_FALSE(Enabled(kServer2));
    Click(kFilter);
    EXPECT_TRUE(Enabled(kServer1));
    EXPECT_TRUE(Enabled(kServer2));
    // The stored Flag of 1 had ticked the box, so this click unticks it and greys the rest.
    Click(kEnable);
    for (int id : {kGroup, kVoltage, kList, kPort, kFilter, kServer1, kServer2, kPowerInterval})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(kEnable));
}

TEST_F(HwsetupNetRasPage, AddressesAndPortRoundTrip) {
    Store("NETRAS", "Flag", "1");
    Store("NETRAS", "Filter", "1");
    Store("NETRAS", "Server2", "10.1.2.3");
    CZR_PropertyPageNetRas page;
    Show(page, {kLan});
    EXPECT_EQ(Text(kServer1), ""); // 0.0.0.0 leaves the edit empty
    EXPECT_EQ(Text(kServer2), "10.1.2.3");
    EXPECT_EQ(Text(kPort), "8000");
    Type(kServer2, "192.168.7.9");
    Type(kPort, "x9001"); // digits only
    EXPECT_EQ(Text(kPort), "9001");
    EXPECT_TRUE(page.OnKillActive());
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "Server1"), "0.0.0.0");
    EXPECT_EQ(Stored("NETRAS", "Server2"), "192.168.7.9");
    EXPECT_EQ(Stored("NETRAS", "Port"), "9001");
    EXPECT_EQ(page.IsChanged(), 0);
    Type(kServer1, "not an address");
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "Server1"), "255.255.255.255");
    Type(kServer2, "");
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "Server2"), "0.0.0.0");
}

TEST_F(HwsetupNetRasPage, ANumberOutsideItsRangeIsRefusedWhenThePageIsLeft) {
    Store("NETRAS", "Flag", "1");
    struct Case {
        int id;
        const char* typed;
        const char* message;
    };
    // 86401 is one above its limit. 70000 has five digits like 65535, so a limit on length alone
    // would let it pass.
    for (const Case& c : {Case{kPort, "70000", "Please enter an integer between 1 and 65535."},
                          Case{kPowerInterval, "86401", "Please enter an integer between 0 and 86400."}}) {
        CZR_PropertyPageNetRas page;
        Show(page, {kLan});
        Type(c.id, c.typed);
        EXPECT_EQ(RefusedWhenLeft(page), c.message);
        // The focus goes to the refused entry, so it can be corrected at once.
        EXPECT_EQ(GetFocus(), Item(c.id));
        // Takes the window down while this round's page still exists. The framework calls TearDown
        // again after the test, so it must bear a second call.
        TearDown();
    }
}

TEST_F(HwsetupNetRasPage, ThePowerIntervalLoadsAsTheMonitorReadsItAndIsSaved) {
    Store("NETRAS", "Flag", "1");
    struct Case {
        const char* stored; // nullptr: missing
        const char* shown;
    };
    // Both ends of the range, 0 and 86400, are kept. Anything else gives 10: 86401 is not cut to
    // 86400, and "5s" is not read as 5.
    for (const Case& c : {Case{nullptr, "10"}, Case{"0", "0"}, Case{"86400", "86400"}, Case{"86401", "10"},
                          Case{"5s", "10"}}) {
        if (c.stored) Store("NETRAS", "PowerInterval", c.stored);
        else Remove("NETRAS", "PowerInterval");
        CZR_PropertyPageNetRas page;
        // The page is not hosted here: the constructor alone loads the value.
        EXPECT_EQ(std::to_string(page.m_nPowerInterval), c.shown) << (c.stored ? c.stored : "missing");
        // The page holds what the monitor takes: no change, also where a save would mend the text.
        EXPECT_EQ(page.IsChanged(), 0) << c.shown;
    }
    Store("NETRAS", "PowerInterval", "20");
    CZR_PropertyPageNetRas page;
    Show(page, {kLan});
    EXPECT_EQ(Text(kPowerInterval), "20");
    Type(kPowerInterval, "30");
    EXPECT_EQ(page.IsChanged(), 1);
    EXPECT_TRUE(page.OnKillActive());
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "PowerInterval"), "30");
    // Saving the interval leaves the port at its default.
    EXPECT_EQ(Stored("NETRAS", "Port"), "8000");
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST_F(HwsetupNetRasPage, NoLogIsNeverWrittenAndItsAbsenceIsAChange) {
    Store("NETRAS", "NoLog", "0");
    CZR_PropertyPageNetRas page;
    // Changes a member without a window; the save writes it under the value name "Voltate", which
    // must be spelled this way.
    page.m_bVolt = 0;
    page.SaveSettings();
    EXPECT_EQ(Stored("NETRAS", "NoLog"), "0");
    EXPECT_EQ(Stored("NETRAS", "Voltate"), "0");
    EXPECT_EQ(page.IsChanged(), 0);
    Remove("NETRAS", "NoLog");
    // The missing value alone makes the page count as changed, and the save below does not create
    // it.
    EXPECT_EQ(page.IsChanged(), 1);
    page.SaveSettings();
    bool found = true;
    Stored("NETRAS", "NoLog", &found);
    EXPECT_FALSE(found);
}

TEST_F(HwsetupNetRasPage, UnreadableSectionGivesPort8000AndNothingElse) {
    // One missing value is enough for the whole section to count as unreadable, so the other
    // members stay 0 and only the port gets a default.
    Remove("NETRAS", "Server2");
    CZR_PropertyPageNetRas page;
    EXPECT_EQ(page.m_nPort, 8000u);
    EXPECT_EQ(page.m_bVolt, 0);
    EXPECT_EQ(page.m_bEnable, 0);
    EXPECT_EQ(page.m_nServer1, 0u);
}

TEST(HwsetupAddresses, DottedTextConvertsInHostOrder) {
    EXPECT_EQ(AddressValue("192.168.1.10"), kLan);
    EXPECT_EQ(AddressText(kLan), "192.168.1.10");
    EXPECT_EQ(AddressValue("bogus"), 0xFFFFFFFFu);
    EXPECT_EQ(AddressText(0), "0.0.0.0");
    // Empty or blank text means no address and gives 0, while other text that cannot be converted
    // gives all bits set.
    EXPECT_EQ(AddressValue(""), 0u);
    EXPECT_EQ(AddressValue("  "), 0u);
}

// The page on the platform's own lookup, without a fake: a computer with one card keeps "[Auto]",
// chosen for a stored 0.0.0.0, and opening the page changes nothing.
class HwsetupNetRasOneCard : public SetupTest {
protected:
    // The settings go to the base class, so the addresses are set before a test body creates a
    // page.
    HwsetupNetRasOneCard()
        : SetupTest(platform::MachineSettings::defaultText() +
                    "ui.backend = headless\nnet.addresses = 127.0.0.1, 192.0.2.7\n") {}
};

TEST_F(HwsetupNetRasOneCard, AutoIsOfferedAndSelectedAndOpeningChangesNothing) {
    std::vector<std::uint32_t> addresses;
    ASSERT_TRUE(LocalHostAddresses(&addresses));
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{0xC0000207});
    Store("NETRAS", "Flag", "1");
    CZR_PropertyPageNetRas page;
    Host(&page);
    EXPECT_EQ(platform::ui::windowInfo(Item(kList))->items, (std::vector<std::string>{"[Auto]", "192.0.2.7"}));
    EXPECT_EQ(platform::ui::windowInfo(Item(kList))->selection, 0);
    EXPECT_EQ(page.m_nInterface, 0u);
    EXPECT_EQ(page.IsChanged(), 0);
}

TEST(HwsetupAddresses, AComputerWithoutACardHasOnlyTheLoopback) {
    platform::testing::TempMachine machine; // a test machine is loopback only
    std::vector<std::uint32_t> addresses;
    ASSERT_TRUE(LocalHostAddresses(&addresses));
    // With no card the loopback address is returned, so the list is not empty.
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{kLoop});
}

class HwsetupMiscPage : public SetupTest {};

TEST_F(HwsetupMiscPage, TogglingTwiceIsNoChangeAndShutForceIsNeverWritten) {
    Store("MISC", "ShutForce", "1");
    CZR_PropertyPageMisc page;
    EXPECT_EQ(page.m_bEnable, 1);
    Host(&page);
    Click(1045);
    EXPECT_EQ(page.IsChanged(), 1);
    Click(1045);
    EXPECT_EQ(page.IsChanged(), 0);
    // The third click leaves the box unticked, so the save has a change to write.
    Click(1045);
    // Removed after loading, so a save that wrote ShutForce back would be noticed.
    Remove("MISC", "ShutForce");
    page.SaveSettings();
    EXPECT_EQ(Stored("MISC", "Flag"), "0");
    bool found = true;
    Stored("MISC", "ShutForce", &found);
    EXPECT_FALSE(found);
}

} // namespace
