// The error-action engine: which records and which actions one item in error gets, in which order.
#include "actions_fixture.h"

#include "platform/security.h"

namespace {

using actions::kSetDOut;
using actions::kSetRasErrOut;
using actions::Pair;
using actions::recordedCodes;
using actions::store;
using actions::storeOnly;
using actions::topLevels;

// Feeds single items in error to CZR_Event::ChkEvent and checks the records, device requests,
// popup lines and shutdown that follow. A test stores the switches of the item's section, runs one
// or more passes and compares the whole event log, which keeps growing, with the device requests
// since the last clear. A record's code is a base for the action plus the item number. ChkEvent
// reports that the buzzer is wanted and notes a shutdown request; StartBuzzer and StartShutdown,
// called afterwards, carry these out.
class EventTest : public actions::ActionsTest {
protected:
    // The shutdown test expects exactly two privilege requests, so none may remain from an earlier
    // test.
    EventTest() { platform::resetPrivileges(); }

    // The engine after construction, with the device calls of construction forgotten.
    CZR_Event& engine() {
        // Built on first use, so a test can write settings before the constructor runs. Later
        // calls do not clear the device list; tests that compare passes do that themselves.
        if (!engine_) {
            engine_ = std::make_unique<CZR_Event>();
            device_.clear();
        }
        return *engine_;
    }
    std::vector<std::string> popupLines() {
        std::vector<std::string> lines;
        auto popups = topLevels("Popup Message");
        // No popup and more than one popup both give an empty list, so a stray second window makes
        // a comparison with expected lines fail.
        if (popups.size() != 1) return lines;
        for (int id = 6000; id < 6018; ++id) {
            HWND line = GetDlgItem(popups[0], id);
            // Unused lines exist as hidden controls; the result therefore holds the shown lines in
            // the order of their ids.
            if (!IsWindowVisible(line)) continue;
            char text[100] = {};
            GetWindowTextA(line, text, sizeof text);
            lines.push_back(text);
        }
        return lines;
    }

    // Destroyed before the base fixture's destructor runs, so the engine goes first and the
    // remaining windows and messages are cleared after it.
    std::unique_ptr<CZR_Event> engine_;
};

TEST_F(EventTest, ConstructionSwitchesLedAndOutputsOffAndClearsTheBuzzerFlag) {
    // Set beforehand so that the 0 at the end can only come from the constructor.
    BuzzerStartFlag = 1;
    CZR_Event e;
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 0}}));
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    // One open for each request: the LED on channel 5 and the four outputs.
    EXPECT_EQ(device_.opens().size(), 5u);
    EXPECT_EQ(BuzzerStartFlag, 0);
}

TEST_F(EventTest, OneItemFiresEachActionOnceWithItsRecordBeforeIt) {
    storeOnly("VOLT", {"Flag", "Event", "LED", "Buzzer", "Message", "DOut1"});
    store("VOLT", "Popedit", "%s Power Supply Error");
    EXPECT_EQ(engine().ChkEvent(1, 2), 1);
    // For item 2 the order is LED 0x100 + 2, DOut1 0x600 + 2, buzzer 0x200 + 2 and popup 0x300 +
    // 2, so the codes do not rise with the order of the actions.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x102, 0x602, 0x202, 0x302}));
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}}));
    // DOut switches count from 0 and channels from 1, so DOut1 drives channel 2.
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{2, 1}}));
    EXPECT_EQ(popupLines(), (std::vector<std::string>{"+12V Power Supply Error"}));
    auto records = platform::readEventLog();
    EXPECT_EQ(records[0].strings, (std::vector<std::string>{"System Error"}));
    EXPECT_TRUE(records[0].data.empty());

    device_.clear();
    // The item is still in error but has fired everything: the pass gives 0 and adds no record,
    // request or line.
    EXPECT_EQ(engine().ChkEvent(1, 2), 0);
    EXPECT_EQ(recordedCodes().size(), 4u);
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_EQ(popupLines().size(), 1u);
}

// Both items read the same VOLT section, yet each fires on its own, because the fired flags are
// kept per item. Their lines share one popup window.
TEST_F(EventTest, TwoItemsInOnePassEachGetTheirRecordsAndALine) {
    storeOnly("VOLT", {"Flag", "Event", "LED", "Buzzer", "Message", "DOut1"});
    store("VOLT", "Popedit", "%s Power Supply Error");
    EXPECT_EQ(engine().ChkEvent(1, 0), 1);
    EXPECT_EQ(engine().ChkEvent(1, 1), 1);
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x100, 0x600, 0x200, 0x300, 0x101, 0x601, 0x201, 0x301}));
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{2, 1}, {2, 1}}));
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}, {5, 1}}));
    EXPECT_EQ(popupLines(), (std::vector<std::string>{"+3.3V Power Supply Error", "+5.0V Power Supply Error"}));
    EXPECT_EQ(topLevels("Popup Message").size(), 1u);
}

TEST_F(EventTest, ShutdownItemRecordsBuzzerAndPopupEveryPassButSoundsAndShowsNothing) {
    storeOnly("TEMP", {"Flag", "Event", "Shutdown", "Buzzer", "Message"});
    // The Buzzer switch is on, but 0 comes back because the item asks for a shutdown; the caller
    // is not told to start the buzzer.
    EXPECT_EQ(engine().ChkEvent(1, 8), 0);
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x208, 0x308, 0x408}));
    EXPECT_TRUE(topLevels("Popup Message").empty());
    EXPECT_TRUE(platform::powerRecords().empty()); // requested, not yet carried out

    EXPECT_EQ(engine().StartShutdown(), 1);
    auto power = platform::powerRecords();
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(power[0].action, "shutdown");
    EXPECT_FALSE(power[0].force);
    EXPECT_EQ(power[0].flags, EWX_SHUTDOWN);
    auto privileges = platform::privilegeRequests();
    // The privilege is enabled for the call and given back afterwards: the second request has
    // attributes 0.
    ASSERT_EQ(privileges.size(), 2u);
    EXPECT_EQ(privileges[0].name, "SeShutdownPrivilege");
    EXPECT_EQ(privileges[0].attributes, SE_PRIVILEGE_ENABLED);
    EXPECT_EQ(privileges[1].name, "SeShutdownPrivilege");
    EXPECT_EQ(privileges[1].attributes, 0u);
    EXPECT_FALSE(platform::privilegeEnabled("SeShutdownPrivilege"));

    // The request stays until the caller clears it; the shutdown record is written once.
    EXPECT_EQ(engine().StartShutdown(), 1);
    engine().SetShutdownStartFlag(0);
    EXPECT_EQ(engine().StartShutdown(), 0);
    EXPECT_EQ(engine().ChkEvent(1, 8), 0);
    EXPECT_EQ(engine().ChkEvent(1, 8), 0);
    // Each later pass adds 0x208 and 0x308 again but not 0x408. The shutdown has already fired for
    // this item, so clearing the request does not bring it back, and the last StartShutdown gives
    // 0.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x208, 0x308, 0x408, 0x208, 0x308, 0x208, 0x308}));
    EXPECT_EQ(engine().StartShutdown(), 0);
}

TEST_F(EventTest, ShutForcePassesTheForceFlag) {
    storeOnly("FAN", {"Flag", "Shutdown"});
    store("MISC", "ShutForce", "1");
    // Event is off here, which shows that the shutdown request does not depend on its record.
    engine().ChkEvent(1, 7);
    EXPECT_EQ(engine().StartShutdown(), 1);
    auto power = platform::powerRecords();
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(power[0].flags, EWX_SHUTDOWN | EWX_FORCE);
    EXPECT_TRUE(power[0].force);
}

// The Event switch governs the records alone. ChkEvent still gives 1 for the buzzer, and DOut0 and
// DOut3 reach channels 1 and 4.
TEST_F(EventTest, WithoutEventSwitchActionsRunAndNothingIsRecorded) {
    storeOnly("DIN1", {"Flag", "LED", "DOut0", "DOut3", "Message", "Buzzer"});
    EXPECT_EQ(engine().ChkEvent(1, 11), 1);
    EXPECT_TRUE(recordedCodes().empty());
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}}));
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{1, 1}, {4, 1}}));
    EXPECT_EQ(popupLines().size(), 1u);
}

TEST_F(EventTest, MirrorItemHasNoLedAndNoShutdown) {
    storeOnly("MIRROR", {"Flag", "Event", "LED", "Shutdown", "Message", "DOut2"});
    store("MIRROR", "Popedit", "Mirror Disk Error. Status is %s.");
    EXPECT_EQ(engine().ChkEvent(1, 16), 0);
    // Item 16 is 0x10, so DOut2 gives 0x700 + 0x10 and the popup 0x310. LED and Shutdown are
    // switched on as well, yet neither 0x110 nor 0x410 appears.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x710, 0x310}));
    EXPECT_TRUE(sent(kSetRasErrOut).empty());
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{3, 1}}));
    EXPECT_EQ(engine().StartShutdown(), 0);
    // No mirror controller answers: the placeholder goes without a state.
    EXPECT_EQ(popupLines(), (std::vector<std::string>{"Mirror Disk Error. Status is ."}));
}

TEST_F(EventTest, SmartItemRecordsNoShutdownButShowsItsPopup) {
    storeOnly("SMART", {"Flag", "Event", "Message", "Buzzer"});
    store("SMART", "Polling", "1"); // the value at the shutdown's place means something else here
    EXPECT_EQ(engine().ChkEvent(1, 17), 1);
    // Item 17 is 0x11. The popup is recorded and also shown, unlike that of an item with a
    // shutdown, so the "1" in Polling was not taken for one.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x211, 0x311}));
    EXPECT_EQ(engine().StartShutdown(), 0);
    EXPECT_EQ(popupLines().size(), 1u);
}

TEST_F(EventTest, ItemsWithoutSectionChangeNothing) {
    // 14 is a gap inside the table, -1 and 18 lie just outside its ends and 1000 far beyond.
    for (int item : {14, -1, 18, 1000}) {
        EXPECT_EQ(engine().ChkEvent(1, item), 0) << item;
    }
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_TRUE(recordedCodes().empty());
}

TEST_F(EventTest, FlagOffOrUnreadableMeansNoActionAtAll) {
    for (const char* n : {"Event", "LED", "Buzzer", "Message", "DOut0", "Shutdown"}) store("VOLT", n, "1");
    // Flag does not exist yet in this pass and is "0" in the next; both outrank the other
    // switches, which are on.
    EXPECT_EQ(engine().ChkEvent(1, 3), 0);
    store("VOLT", "Flag", "0");
    EXPECT_EQ(engine().ChkEvent(1, 3), 0);
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_TRUE(recordedCodes().empty());
    EXPECT_EQ(engine().StartShutdown(), 0);
}

TEST_F(EventTest, InvertedOutputIsDrivenHighWhenOffAndLowWhenFired) {
    store("INVERT", "Dout2", "1");
    // Built here and not through engine(), which would forget the requests of construction that
    // are checked next. The INVERT value is stored first for the same reason.
    CZR_Event e;
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{1, 0}, {2, 0}, {3, 1}, {4, 0}}));
    device_.clear();
    storeOnly("WDT", {"Flag", "DOut2"});
    e.ChkEvent(1, 15);
    // Channel 3 is inverted: it rests at 1 and firing drives it to 0. ClearEventFlag later puts it
    // back to 1, while the other channels go to 0.
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{3, 0}}));
    device_.clear();
    e.ClearEventFlag();
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{1, 0}, {2, 0}, {3, 1}, {4, 0}}));
}

TEST_F(EventTest, MissingLedIsRecordedFromThePreviousReadButStaysOff) {
    store("FAN", "Flag", "1");
    store("FAN", "Event", "1");
    // Every other switch is written as "0", so LED is the one value missing from the section.
    for (const char* n : {"Buzzer", "Message", "DOut0", "DOut1", "DOut2", "DOut3", "Shutdown"}) store("FAN", n, "0");
    EXPECT_EQ(engine().ChkEvent(1, 6), 0);
    // Item 6 gets its LED record 0x106 although no request goes to channel 5: the record and the
    // LED do not depend on the same answer about the missing value.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x106}));
    EXPECT_TRUE(sent(kSetRasErrOut).empty());
}

TEST_F(EventTest, AfterClearEventFlagEverythingFiresAgain) {
    storeOnly("VOLT", {"Flag", "Event", "LED", "Buzzer", "Message", "DOut1"});
    EXPECT_EQ(engine().ChkEvent(1, 2), 1);
    device_.clear();
    engine().ClearEventFlag();
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 0}}));
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    // Reset in the monitor closes the popup too; the next line opens a new one.
    for (HWND popup : topLevels("Popup Message")) DestroyWindow(popup);
    device_.clear();
    EXPECT_EQ(engine().ChkEvent(1, 2), 1);
    // The log still holds the first pass, so the same four codes appear twice. ClearEventFlag
    // resets what has fired, not what was recorded.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x102, 0x602, 0x202, 0x302, 0x102, 0x602, 0x202, 0x302}));
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}}));
    EXPECT_EQ(sent(kSetDOut), (std::vector<Pair>{{2, 1}}));
    EXPECT_EQ(popupLines().size(), 1u);
}

TEST_F(EventTest, ClearEventFlagMakesTheNextPopupANewWindow) {
    storeOnly("VOLT", {"Flag", "Message"});
    engine().ChkEvent(1, 2);
    engine().ClearEventFlag();
    engine().ChkEvent(1, 2);
    // The window still exists, so the engine makes a new one and the old one goes with its object.
    EXPECT_EQ(topLevels("Popup Message").size(), 1u);
    // The new window starts empty; the line of the old popup is not carried over.
    EXPECT_EQ(popupLines().size(), 1u);
}

TEST_F(EventTest, DeviceMissingStillMarksTheActionsFired) {
    device_.removeDevice("Hwsentry");
    storeOnly("VOLT", {"Flag", "Event", "LED", "DOut0"});
    engine().ChkEvent(1, 4);
    engine().ChkEvent(1, 4);
    // Two passes give one set of records: an action counts as fired once it has been tried, even
    // though no device took the request.
    EXPECT_EQ(recordedCodes(), (std::vector<int>{0x104, 0x504}));
}

TEST_F(EventTest, SmartRecordCarriesTheCallersTextAndData) {
    char data[] = {1, 2, 3, 4};
    engine().RecordEventViewerSmart(0x1011, 4, data, "Drive 0 attribute 5 exceeded");
    // A negative length, like the null pointer below, still writes the record with its text but
    // without data.
    engine().RecordEventViewerSmart(0x1012, -3, data, "no data");
    engine().RecordEventViewerSmart(0x1013, 8, nullptr, "");
    auto records = platform::readEventLog();
    ASSERT_EQ(records.size(), 3u);
    // The caller passes the plain code; the stored id has 0xC0000000 added, the same offset
    // recordedCodes takes off.
    EXPECT_EQ(records[0].eventId, 0xC0001011u);
    EXPECT_EQ(records[0].strings, (std::vector<std::string>{"Drive 0 attribute 5 exceeded"}));
    EXPECT_EQ(records[0].data, (std::vector<BYTE>{1, 2, 3, 4}));
    EXPECT_TRUE(records[1].data.empty());
    EXPECT_TRUE(records[2].data.empty());
}

} // namespace

namespace {

// The whole buzzer road: an item asks for it, the pass starts it, the popup offers "Buzzer Off".
TEST_F(EventTest, BuzzerOffInThePopupSilencesTheBuzzerOfThePass) {
    storeOnly("VOLT", {"Flag", "Buzzer", "Message"});
    platform::Millis start = clock_.now();
    ASSERT_EQ(engine().ChkEvent(1, 2), 1);
    // ChkEvent only reported that the buzzer is wanted; the caller has to start it.
    EXPECT_EQ(engine().StartBuzzer(), 1);
    HWND popup = topLevels("Popup Message").at(0);
    HWND button = GetDlgItem(popup, 1015);
    EXPECT_FALSE(IsWindowEnabled(button));
    // Past the first tone at 3000 and before the next tick at 7000, so exactly one tone has
    // sounded when the button is clicked.
    actions::runUntil(start + 5005);
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_EQ(platform::toneRecords().size(), 1u);
    ASSERT_TRUE(platform::ui::input::click(button));
    actions::runFor(10);
    EXPECT_EQ(BuzzerStartFlag, 0);
    EXPECT_FALSE(IsWindowEnabled(button));
    // The click has cleared the flag, but the buzzer window lives until its next tick, so it can
    // still be found here.
    HWND buzzer = topLevels("Buzzer Start").at(0);
    // Far enough for several more tones; the count staying at 1 shows that the tick at 7000 closed
    // the window without sounding.
    actions::runUntil(start + 20000);
    EXPECT_FALSE(IsWindow(buzzer));
    EXPECT_EQ(platform::toneRecords().size(), 1u);
    EXPECT_TRUE(IsWindow(popup)); // the popup stays until Reset closes it
}

} // namespace
