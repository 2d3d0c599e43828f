// The monitoring driver's requests, byte for byte, and the inside that moves its answers.
#include "board_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <ntddscsi.h>
#include <protocols/hwsentry.h>

namespace board::testing {
namespace {

// GoogleTest builds a new fixture for each test, so a latch, mask, fault or count left by one test
// does not reach the next. The two helpers pair up: setRaw makes a reading happen, eventByte shows
// what it latched.
class BoardDriver : public ::testing::Test, public SimFixture {
protected:
    std::uint8_t eventByte(int byte) {
        // Fetches all five event bytes and picks one. Reading does not clear a latch, so a test
        // may ask repeatedly. A refused request answers with no bytes, and at() then throws
        // instead of reading past the end.
        return driver(kGetEvent, {}, 5).bytes.at(static_cast<std::size_t>(byte));
    }
    void setRaw(int item, int raw) {
        board().sensors[static_cast<std::size_t>(item)].raw = raw;
        // Samples at once, so a breach shows in the events without the clock moving.
        sim().sample();
    }
};

TEST_F(BoardDriver, DefaultBoardAnswersInRawCountsAndExactSizes) {
    EXPECT_EQ(driver(kGetDrvVersion).bytes, (Bytes{1, 2}));
    EXPECT_EQ(driver(kGetMonitorSetup).bytes, (Bytes{0x3F, 0x1B}));
    // Readings in the order CPU, VIT, +3.3, +5, +12, -12 and one unread byte.
    EXPECT_EQ(driver(kGetCurrentVolt).bytes, (Bytes{109, 94, 206, 186, 197, 36, 0}));
    Reply limits = driver(kGetVoltParam);
    // Two bytes a channel, upper limit first, in the order of the voltage reply: +3.3 V is the
    // third channel, hence bytes 4 and 5. 227 counts are 3632 mV and 186 are 2976 mV.
    ASSERT_EQ(limits.bytes.size(), 14u);
    EXPECT_EQ(limits.bytes[4], 227);                                                // +3.3 V upper
    EXPECT_EQ(limits.bytes[5], 186);                                                // +3.3 V lower
    // Each fan count is two bytes, low byte first: 0x2C, 0x01 is 0x012C = 300, which reads 4500
    // rpm.
    EXPECT_EQ(driver(kGetCurrentFan).bytes, (Bytes{0x2C, 0x01, 0xF4, 0x01, 0, 0})); // 300 and 500
    EXPECT_EQ(driver(kGetCurrentTemp).bytes, (Bytes{38, 47, 0}));
    EXPECT_EQ(driver(kGetEvent).bytes, (Bytes{0, 0, 0, 0, 0}));
}

TEST_F(BoardDriver, BadRequestsGetTheDriversErrors) {
    struct Case {
        std::uint32_t code;
        Bytes in;
        std::uint32_t out;
        std::uint32_t error;
    };
    // Lengths are checked as well as values: six bytes of room for the seven-byte voltage reply is
    // an error, not a shortened answer. Channels count from 1, so input 0 is refused, and an
    // output level must be 0 or 1.
    const Case cases[] = {
        {0xA0286FFC, {}, 16, ERROR_INVALID_FUNCTION},          // unknown function
        {IOCTL_SCSI_MINIPORT, {}, 16, ERROR_INVALID_FUNCTION}, // the miniport's code at the driver
        {kGetCurrentVolt, {}, 6, ERROR_INVALID_PARAMETER},     // reply buffer too small
        {kSetDOut, {1}, 0, ERROR_INVALID_PARAMETER},           // request too short
        {kSetDOut, {5, 1}, 0, ERROR_INVALID_PARAMETER},        // the RAS output is not a digital output
        {kSetDOut, {1, 2}, 0, ERROR_INVALID_PARAMETER},
        {kSetRasErrOut, {4, 1}, 0, ERROR_INVALID_PARAMETER},
        {kGetDIn, {0}, 1, ERROR_INVALID_PARAMETER},
        {kSetWdtCounter, {0}, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        Reply r = driver(c.code, c.in, c.out);
        EXPECT_EQ(r.error, c.error) << std::hex << c.code;
        // A refused request must carry no partial data along with its error.
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST_F(BoardDriver, LowTwelveVoltsLatchesEventTwoUntilCleared) {
    setRaw(2, 170); // 10336 mV, below the 10822 mV limit
    // Event bits follow the order of the voltage reply, not the item number: +12 V is item 2 but
    // stands fifth there, so it is bit 4, 0x10.
    EXPECT_EQ(eventByte(0), 0x10);
    setRaw(2, 197); // back to normal: the latch stays
    pass(5000);
    EXPECT_EQ(eventByte(0), 0x10);
    // The request's bytes are a mask laid out like the event reply: a set bit clears that latch.
    EXPECT_EQ(driver(kClearEvent, {0x10, 0, 0, 0, 0}, 0).error, 0u);
    EXPECT_EQ(eventByte(0), 0);
}

// Limits are compared by level, once a second, so clearing an event while the breach lasts
// silences it only until the next comparison.
TEST_F(BoardDriver, ABreachThatLastsLatchesAgainAtTheNextComparison) {
    setRaw(2, 170);
    driver(kClearEvent, {0x10, 0, 0, 0, 0}, 0);
    EXPECT_EQ(eventByte(0), 0);
    pass(1000);
    EXPECT_EQ(eventByte(0), 0x10);
}

TEST_F(BoardDriver, UnmonitoredItemsAndEachQuantitysLimitLatchWhereTheyBelong) {
    board().sensors[0].monitored = false;
    // 100 counts are 1600 mV, far below the lower limit of 2976 mV, so only the monitored flag
    // keeps this from latching.
    setRaw(0, 100);
    EXPECT_EQ(eventByte(0), 0);
    // A fan count runs against the speed: 1500 rpm is 900 counts, so the higher count 1000 is the
    // slower fan.
    setRaw(7, 1000); // 1350 rpm, below 1500
    EXPECT_EQ(eventByte(1), 0x02);
    setRaw(8, 56); // above 55 C
    EXPECT_EQ(eventByte(2), 0x01);
    setRaw(3, 60); // -12 V at -9995 mV is above its upper limit
    // The exact match also shows that item 0, still out of range, has not latched in the later
    // samples either.
    EXPECT_EQ(eventByte(0), 0x20);
}

TEST_F(BoardDriver, AnUnmaskedInputGoingActiveLatchesItsEventAndInputLatch) {
    sim().setInput(1, true); // masked by default: nothing
    EXPECT_EQ(eventByte(3), 0);
    sim().setInput(1, false);
    // Mask value 0 lets the input raise events, 1 holds it back.
    driver(kSetDInMask, {3, 0}, 0);
    sim().setInput(3, true);
    // Input 3 is the third bit of byte 3 and index 2 of the board's inputs: requests count from 1,
    // bits and the array from 0.
    EXPECT_EQ(eventByte(3), 0x04);
    EXPECT_TRUE(board().inputs[2].latched);
    EXPECT_EQ(driver(kGetDIn, {3}, 1).bytes, Bytes{1});
    driver(kClearEvent, {0, 0, 0, 0x04, 0}, 0);
    EXPECT_EQ(eventByte(3), 0);
    // Inputs latch on the change to active, unlike the limits, so a cleared event stays clear
    // while the level holds.
    sim().setInput(3, true); // still active: no new edge
    EXPECT_EQ(eventByte(3), 0);
}

TEST_F(BoardDriver, WatchdogCountsDownInSecondsAndIsKeptAliveByItsCount) {
    driver(kSetWdtCounter, {5}, 0);
    EXPECT_EQ(driver(kGetWdtStatus, {}, 1).bytes, Bytes{1});
    pass(4500);
    // Half a second is left and the counter shows 1: a started second counts as whole.
    EXPECT_EQ(driver(kGetWdtCounter, {}, 1).bytes, Bytes{1});
    driver(kSetWdtCounter, {5}, 0); // the monitor's refresh
    // The refresh restarted the full five seconds at 4500 ms. Without it the watchdog would have
    // expired 500 ms into this wait; with it, expiry falls exactly at the end of the next 100 ms.
    pass(4900);
    EXPECT_EQ(eventByte(4), 0);
    pass(100);
    EXPECT_EQ(eventByte(4), 0x80);
    EXPECT_EQ(driver(kGetWdtTimeout, {}, 1).bytes, Bytes{1});
    // Expiry also ends the run, so the status returns to 0 while the timeout flag stays 1.
    EXPECT_EQ(driver(kGetWdtStatus, {}, 1).bytes, Bytes{0});
}

TEST_F(BoardDriver, WatchdogExpiryDrivesUnmaskedOutputsAndTheReset) {
    // Only output 2 is unmasked; output 1 keeps its default mask and serves as the control below.
    driver(kSetWdtDOutMask, {2, 0}, 0);
    driver(kSetWdtResetMask, {0}, 0);
    driver(kSetWdtCounter, {10}, 0);
    sim().advance(10000);
    EXPECT_EQ(driver(kGetDOut, {2}, 1).bytes, Bytes{1});
    EXPECT_EQ(driver(kGetDOut, {1}, 1).bytes, Bytes{0});
    EXPECT_EQ(board().machineResets, 1);
    // Searched instead of indexed, because the requests above are written to the same journal.
    auto j = sim().journal(0, 0);
    EXPECT_TRUE(std::any_of(j.begin(), j.end(),
                            [](const JournalEntry& e) { return e.text == "machine reset (watchdog)"; }));
}

TEST_F(BoardDriver, AStoppedWatchdogNeverExpires) {
    driver(kSetWdtCounter, {5}, 0);
    driver(kStopWdt, {}, 0);
    pass(60000);
    EXPECT_EQ(eventByte(4), 0);
    // Stopping keeps the count where it was, here the full 5, since no time passed before the
    // stop.
    EXPECT_EQ(driver(kGetWdtCounter, {}, 1).bytes, Bytes{5});
}

TEST_F(BoardDriver, RemoteResetActsOnlyWhenUnmasked) {
    sim().setRemoteReset(true);
    // Released again before unmasking, so that the later activation is a fresh change of the
    // signal.
    sim().setRemoteReset(false);
    EXPECT_EQ(board().machineResets, 0);
    driver(hwsentry::SetResetMask, {0}, 0); // SetResetMask 0: watched
    sim().setRemoteReset(true);
    EXPECT_EQ(board().machineResets, 1);
}

TEST_F(BoardDriver, BuzzerSoundsForItsDuration) {
    // Two little-endian words, frequency then duration: 0x0258 is 600 Hz and 0x03E8 is 1000 ms.
    EXPECT_EQ(driver(kStartInsideBuzzer, {0x58, 0x02, 0xE8, 0x03}, 0).error, 0u);
    EXPECT_EQ(board().buzzer.frequency, 600);
    EXPECT_EQ(driver(kChkInsideBuzzer, {}, 1).bytes, Bytes{1});
    pass(1000);
    EXPECT_EQ(driver(kChkInsideBuzzer, {}, 1).bytes, Bytes{0});
}

TEST_F(BoardDriver, InjectedFaultsAnswerTheNextRequestsThenStop) {
    // No code means any request of the device, and the last number is how many requests the fault
    // answers. The device name matches without regard to case.
    board().faults.push_back({"hwsentry", std::nullopt, FaultKind::Busy, 0, 2});
    board().faults.push_back({"*", kGetCurrentTemp, FaultKind::Fail, 0, 1});
    EXPECT_EQ(driver(kGetCurrentVolt).error, static_cast<std::uint32_t>(ERROR_BUSY));
    // Both faults match here; the earlier one in the list answers and the other is not used up. It
    // is therefore still there for the temperature request two lines on.
    EXPECT_EQ(driver(kGetCurrentTemp).error, static_cast<std::uint32_t>(ERROR_BUSY));
    EXPECT_EQ(driver(kGetCurrentVolt).error, 0u);
    EXPECT_EQ(driver(kGetCurrentTemp).error, static_cast<std::uint32_t>(ERROR_GEN_FAILURE));
    EXPECT_EQ(driver(kGetCurrentTemp).error, 0u);
    EXPECT_TRUE(board().faults.empty());
}

TEST_F(BoardDriver, EveryRequestIsJournalled) {
    driver(kSetDOut, {3, 1}, 0);
    auto j = sim().journal(0, 1);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].device, "Hwsentry");
    EXPECT_EQ(j[0].code, kSetDOut);
    EXPECT_EQ(j[0].operation, "SetDOut");
    EXPECT_EQ(j[0].request, (Bytes{3, 1}));
    EXPECT_EQ(j[0].error, 0u);
}

} // namespace
} // namespace board::testing
