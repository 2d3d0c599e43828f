// The LED action and the buzzer window on the virtual clock.
#include "actions_fixture.h"

#include "platform/security.h"

namespace {

using actions::kSetRasErrOut;
using actions::kStartInsideBuzzer;
using actions::Pair;
using actions::runFor;
using actions::runUntil;
using actions::store;
using actions::topLevels;

// Checks the LED action and the buzzer by what reaches the recording device, the tone records and
// the list of windows. The LED tests write a section's switch first, then call StartAlarm and
// compare the requests sent since the last clear. The buzzer tests start the buzzer through
// CZR_Event and then run the message loop, because the ticks arrive as messages while the virtual
// clock moves on. BuzzerStartFlag is global, so a fresh CZR_Beep can stop a buzzer that an engine
// started.
class AlarmTest : public actions::ActionsTest {};

// The fired flag belongs to the item, not to the LED: a second call for item 4 sends nothing,
// while item 5 sends {5, 1} again although the LED is already on.
TEST_F(AlarmTest, LedGoesOnOncePerItemAndOffOnReset) {
    store("VOLT", "LED", "1");
    CZR_Alarm alarm;
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 0}}));
    device_.clear();
    alarm.StartAlarm(1, 4, "VOLT");
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}}));
    EXPECT_EQ(alarm.m_nFired[4], 1);
    EXPECT_EQ(alarm.ChkAlarm(1, 4), 0);
    alarm.StartAlarm(1, 4, "VOLT");
    EXPECT_EQ(sent(kSetRasErrOut).size(), 1u);
    alarm.StartAlarm(1, 5, "VOLT");
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 1}, {5, 1}}));

    CZR_Alarm copy = alarm;
    EXPECT_EQ(copy.m_nFired[5], 1);
    device_.clear();
    alarm.ClearAlarmFlag();
    EXPECT_EQ(sent(kSetRasErrOut), (std::vector<Pair>{{5, 0}}));
    // State 0 still gives 1 here, so it is the cleared flag that decides, unlike ChkBuzzer, which
    // wants state 1.
    EXPECT_EQ(alarm.ChkAlarm(0, 4), 1);
}

TEST_F(AlarmTest, LedMissingOrOffSendsNothing) {
    CZR_Alarm alarm;
    // Construction sends {5, 0}, which has to be dropped before an empty list can prove anything.
    device_.clear();
    alarm.StartAlarm(1, 4, "VOLT");
    store("FAN", "LED", "0");
    alarm.StartAlarm(1, 6, "FAN");
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_EQ(alarm.m_nFired[4], 0);
    EXPECT_EQ(alarm.m_nFired[6], 0);
    // Item numbers outside the table have no flag to set.
    store("VOLT", "LED", "1");
    // The switch is now on, so only the item number can hold the request back; 18 is the first
    // index past the table.
    alarm.StartAlarm(1, 18, "VOLT");
    alarm.StartAlarm(1, -1, "VOLT");
    EXPECT_TRUE(device_.calls().empty());
}

TEST_F(AlarmTest, ChkBuzzerCountsOnlyStateOne) {
    CZR_Beep beep;
    int done[18] = {};
    EXPECT_EQ(beep.ChkBuzzer(0, done, 3), 0);
    EXPECT_EQ(beep.ChkBuzzer(1, done, 3), 1);
    done[3] = 1;
    EXPECT_EQ(beep.ChkBuzzer(1, done, 3), 0);
    // Index 18 lies just past the array's end, so the answer must come from a range check.
    EXPECT_EQ(beep.ChkBuzzer(1, done, 18), 0);
}

// Returns the tick at which each tone began. EXPECT is used because ASSERT cannot return from a
// function with a result.
std::vector<platform::Millis> toneTicks() {
    std::vector<platform::Millis> ticks;
    for (const auto& t : platform::toneRecords()) {
        EXPECT_EQ(t.frequency, 600u);
        EXPECT_EQ(t.duration, 1000u);
        ticks.push_back(t.tick);
    }
    return ticks;
}

TEST_F(AlarmTest, NtFamilyBeepsFromThreeSecondsOnRestartingTheTimerAfterEachTone) {
    CZR_Event engine;
    platform::Millis start = clock_.now();
    EXPECT_EQ(engine.StartBuzzer(), 1);
    EXPECT_EQ(BuzzerStartFlag, 1);
    auto windows = topLevels("Buzzer Start");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(IsWindowVisible(windows[0]));
    // Stops between the third tone at 11000 and a fourth, which would be due at 15000.
    runFor(11500);
    // Each tone lasts 1000 ms and the next waits 3000 ms after it.
    EXPECT_EQ(toneTicks(), (std::vector<platform::Millis>{start + 3000, start + 7000, start + 11000}));
}

TEST_F(AlarmTest, StopBuzzerEndsTheWindowAtItsNextTick) {
    CZR_Event engine;
    platform::Millis start = clock_.now();
    engine.StartBuzzer();
    runUntil(start + 4500);
    HWND window = topLevels("Buzzer Start").at(0);
    // Stopping clears the shared flag and leaves the window to find it. The tone of 3000 ended at
    // 4000, so the next tick is due at 7000.
    CZR_Beep().StopBuzzer();
    EXPECT_EQ(CZR_Beep().GetStartBuzzerFlag(), 0);
    EXPECT_TRUE(IsWindow(window)); // nothing happens before the tick
    runUntil(start + 6999);
    EXPECT_TRUE(IsWindow(window));
    runUntil(start + 7001);
    EXPECT_FALSE(IsWindow(window));
    runFor(20000);
    EXPECT_EQ(toneTicks(), (std::vector<platform::Millis>{start + 3000}));
}

TEST_F(AlarmTest, StartBuzzerTwiceLeavesOneWindow) {
    CZR_Event engine;
    EXPECT_EQ(engine.StartBuzzer(), 1);
    HWND first = topLevels("Buzzer Start").at(0);
    runFor(1000);
    platform::Millis second = clock_.now();
    EXPECT_EQ(engine.StartBuzzer(), 1);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(topLevels("Buzzer Start").size(), 1u);
    // Reaches past second + 2000, when the first window would have sounded had its timer survived.
    runFor(3500);
    EXPECT_EQ(toneTicks(), (std::vector<platform::Millis>{second + 3000}));
}

TEST_F(AlarmTest, BuzzerWindowsGoWithTheEngine) {
    {
        CZR_Event engine;
        engine.StartBuzzer();
        EXPECT_EQ(topLevels("Buzzer Start").size(), 1u);
    }
    EXPECT_TRUE(topLevels("Buzzer Start").empty());
}

class Family95Test : public actions::ActionsTest {
protected:
    Family95Test() : ActionsTest("os.platform = 1\nos.major = 4\nos.minor = 10\n") {}
    // Counts by control code alone. The request has four bytes, so sent(), which keeps two-byte
    // requests, would miss it.
    size_t buzzerCalls() const {
        size_t n = 0;
        for (const auto& c : device_.calls()) n += c.code == kStartInsideBuzzer;
        return n;
    }
};

TEST_F(Family95Test, BoardBuzzerSoundsEveryFourSeconds) {
    CZR_Event engine;
    device_.clear();
    platform::Millis start = clock_.now();
    engine.StartBuzzer();
    std::vector<size_t> counts;
    // The samples lie on both sides of the sounds expected near 3000, 7000 and 11000 ms.
    for (platform::Millis at : {2990, 3500, 6990, 7500, 10990, 11500}) {
        runUntil(start + at);
        counts.push_back(buzzerCalls());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{0, 1, 1, 2, 2, 3}));
    EXPECT_TRUE(platform::toneRecords().empty());
    auto calls = device_.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().request, (std::vector<BYTE>{0x58, 0x02, 0xE8, 0x03})); // 600 Hz, 1000 ms
    CZR_Beep().StopBuzzer();
    // One full period, so the tick that notices the cleared flag falls inside it.
    runFor(4001);
    EXPECT_TRUE(topLevels("Buzzer Start").empty());
}

} // namespace
