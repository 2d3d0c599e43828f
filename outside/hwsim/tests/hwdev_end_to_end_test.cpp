// The system's own device library against the running simulator: what the monitor would read.
#include "sim_process.h"

#include <hwdev.h>

#include <nlohmann/json.hpp>

namespace hwsim::testing {
namespace {

// Puts the library's own handle on top of the simulator process, so each test reads the board
// through the calls the monitor uses. The simulator runs with a manual clock, so tests move its
// time with "advance".
class HwsimWithHwdev : public SimProcess {
protected:
    void SetUp() override {
        SimProcess::SetUp();
        ASSERT_EQ(drv.GetDrvHandle(), 0);
    }
    void TearDown() override {
        // The handle is closed while the simulator still runs, since the base TearDown stops that
        // process.
        drv.CloseDrvHandle();
        SimProcess::TearDown();
    }
    int event(int item) {
        // Starting at -1 keeps a failed read from looking like a clear (0) or latched (1) event.
        // The check is an EXPECT because an ASSERT can't be used in a function that returns a
        // value.
        int e = -1;
        EXPECT_EQ(drv.GetEvent(item, &e), 1);
        return e;
    }
    CQMX_Ioctl drv;
};

TEST_F(HwsimWithHwdev, DefaultReadingsDecodeToTheirUnits) {
    // Expected millivolts of the default board. For item 0, the raw value 206 times 16 gives 3296;
    // items 4 and 5 follow the same step, 109 * 16 = 1744 and 94 * 16 = 1504.
    const std::pair<int, int> volts[] = {{0, 3296}, {1, 4999}, {2, 11977}, {3, -11962}, {4, 1744}, {5, 1504}};
    for (auto [item, mv] : volts) {
        int v = 0;
        ASSERT_EQ(drv.GetCurrentVolt(item, &v), 1);
        EXPECT_EQ(v, mv) << item;
    }
    int upper = 0, lower = 0, rpm = 0, temp = 0, setup = 0, major = 0, minor = 0;
    ASSERT_EQ(drv.GetVoltParam(2, &upper, &lower), 1);
    EXPECT_EQ(upper, 13193);
    EXPECT_EQ(lower, 10822);
    ASSERT_EQ(drv.GetCurrentFan(6, &rpm), 1);
    EXPECT_EQ(rpm, 4500);
    ASSERT_EQ(drv.GetFanParam(7, &rpm), 1);
    EXPECT_EQ(rpm, 1500);
    ASSERT_EQ(drv.GetCurrentTemp(9, &temp), 1);
    EXPECT_EQ(temp, 47);
    ASSERT_EQ(drv.GetTempParam(8, &temp), 1);
    EXPECT_EQ(temp, 55);
    ASSERT_EQ(drv.GetMonitorSetup(8, &setup), 1);
    EXPECT_EQ(setup, 1);
    ASSERT_EQ(drv.GetDrvVersion(&major, &minor), 1);
    EXPECT_EQ(major, 1);
    for (int item = 0; item < 16; ++item) EXPECT_EQ(event(item), 0) << item;
}

TEST_F(HwsimWithHwdev, RawThreePointThreeOf206Reads3296) {
    // 206 is also the default, so 190 is set first; otherwise the reading would be 3296 even if
    // the command did nothing.
    must("set 3.3v 190 --raw");
    must("set 3.3v 206 --raw");
    int v = 0;
    ASSERT_EQ(drv.GetCurrentVolt(0, &v), 1);
    EXPECT_EQ(v, 3296);
}

TEST_F(HwsimWithHwdev, TwelveVoltsBelowItsLimitLatchesEventTwoUntilClearEvent) {
    // 10.5 V is 10500 mV, under the lower limit of 10822 mV that the default board reports for
    // item 2.
    must("set 12v 10.5");
    EXPECT_EQ(event(2), 1);
    // The voltage is back inside its limits and time passes, yet the event must stay until it is
    // cleared.
    must("set 12v 12");
    must("advance 3");
    EXPECT_EQ(event(2), 1);
    ASSERT_EQ(drv.ClearEvent(2), 1);
    EXPECT_EQ(event(2), 0);
    EXPECT_EQ(event(0), 0);
}

TEST_F(HwsimWithHwdev, AWatchdogNoLongerRefreshedLatchesEventFifteenAfterItsCount) {
    ASSERT_EQ(drv.SetWdtCounter(5), 1);
    int status = 0;
    ASSERT_EQ(drv.GetWdtStatus(&status), 1);
    EXPECT_EQ(status, 1);
    // 4.9 s and then 0.1 s add up to exactly the count of 5, so the event has to come at that
    // moment and not before.
    must("advance 4.9");
    EXPECT_EQ(event(15), 0);
    must("advance 0.1");
    EXPECT_EQ(event(15), 1);
    int timeout = 0;
    ASSERT_EQ(drv.GetWdtTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 1);
    ASSERT_EQ(drv.ClearEvent(15), 1);  // clears the timeout latch first
    EXPECT_EQ(event(15), 0);
    ASSERT_EQ(drv.GetWdtTimeout(&timeout), 1);
    EXPECT_EQ(timeout, 0);
}

TEST_F(HwsimWithHwdev, ABusyInjectionOfTwoRequestsCostsExactlyTwoRetries) {
    // This is the clock of the test process, where the library does its waiting; it records each
    // sleep instead of spending the time. The third attempt succeeds, so two waits of 100 ms
    // remain.
    auto& clock = machine_.useVirtualClock();
    must("fault Hwsentry busy --count 2");
    clock.clearSleeps();
    int v = 0;
    ASSERT_EQ(drv.GetCurrentVolt(2, &v), 1);
    EXPECT_EQ(v, 11977);
    EXPECT_EQ(clock.sleeps(), (std::vector<platform::Millis>{100, 100}));
}

TEST_F(HwsimWithHwdev, AnUnmaskedInputLatchesItsEventAndClearEventClearsBoth) {
    // A mask of 0 lets channel 1 raise its event, which is number 10.
    ASSERT_EQ(drv.SetDInMask(1, 0), 1);
    must("input 1 on");
    int level = 0;
    ASSERT_EQ(drv.GetDIn(1, &level), 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(event(10), 1);
    ASSERT_EQ(drv.ClearEvent(10), 1);
    EXPECT_EQ(event(10), 0);
    std::string text;
    run("show --json", &text);
    // Channel 1 is inputs[0] in the JSON. Its own latch must be gone too, not just the event bit,
    // although the input is still on.
    EXPECT_FALSE(nlohmann::json::parse(text)["scenario"]["inputs"][0]["latched"].get<bool>());
}

} // namespace
} // namespace hwsim::testing
