// Event latches: which bit means which item, and what clearing an event sends.
#include "driver_fixture.h"
#include <protocols/hwsentry.h>

namespace {

constexpr DWORD kGetMonitorSetup = hwsentry::GetMonitorSetup;
constexpr DWORD kGetEvent = hwsentry::GetEvent;
constexpr DWORD kClearEvent = hwsentry::ClearEvent;
constexpr DWORD kClearDIn = hwsentry::ClearDIn;
constexpr DWORD kClearWdtTimeout = hwsentry::ClearWdtTimeout;

// The input number is the item minus 9, so item 12 sends 3 to ClearDIn, while items 10 and 14 send
// 1 and 5 in a later test. The event's own bit, 0x04 in byte 3, goes out second.
TEST_F(DriverTest, ClearingAnInputEventClearsTheInputFirst) {
    EXPECT_EQ(io_.ClearEvent(12), 1);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, kClearDIn);
    EXPECT_EQ(calls[0].request, (std::vector<BYTE>{3}));
    EXPECT_EQ(calls[1].code, kClearEvent);
    EXPECT_EQ(calls[1].request, (std::vector<BYTE>{0x00, 0x00, 0x00, 0x04, 0x00}));
}

// Item 15 has no number to pass on: the timeout request is empty, and only the second request
// carries a bitmap.
TEST_F(DriverTest, ClearingTheWatchdogEventClearsTheTimeoutFirst) {
    EXPECT_EQ(io_.ClearEvent(15), 1);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, kClearWdtTimeout);
    EXPECT_TRUE(calls[0].request.empty());
    EXPECT_EQ(calls[1].code, kClearEvent);
    EXPECT_EQ(calls[1].request, (std::vector<BYTE>{0x00, 0x00, 0x00, 0x00, 0x80}));
}

// Failures are queued by code, so the first hits only the input clear of item 10, which still
// returns 1, and the second hits the final clear of item 14, which returns 0. Each ClearEvent here
// sends two requests, so indexes 0 and 2 are the input clears and 3 is the last bitmap.
TEST_F(DriverTest, ClearEventReportsOnlyTheFinalClear) {
    fail(kClearDIn, ERROR_GEN_FAILURE);
    EXPECT_EQ(io_.ClearEvent(10), 1);
    fail(kClearEvent, ERROR_GEN_FAILURE);
    EXPECT_EQ(io_.ClearEvent(14), 0);
    auto calls = device_.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].request, (std::vector<BYTE>{1}));
    EXPECT_EQ(calls[2].request, (std::vector<BYTE>{5}));
    EXPECT_EQ(calls[3].request, (std::vector<BYTE>{0, 0, 0, 0x10, 0}));
}

TEST_F(DriverTest, EveryEventItemHasItsOwnBit) {
    // Indexed by item: a byte of the five-byte bitmap and the mask within it. Items 4 and 5 sit
    // below items 0 to 3 in byte 0, so the mask does not follow from the item by a plain shift.
    const std::vector<std::pair<int, BYTE>> bits = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x20}, {0, 0x01}, {0, 0x02},
                                                    {1, 0x01}, {1, 0x02}, {2, 0x01}, {2, 0x02}, {3, 0x01}, {3, 0x02},
                                                    {3, 0x04}, {3, 0x08}, {3, 0x10}, {4, 0x80}};
    for (int item = 0; item < 16; ++item) {
        std::vector<BYTE> bitmap(5, 0);
        bitmap[bits[item].first] = bits[item].second;
        for (int probe = 0; probe < 16; ++probe) {
            // Queued again for every probe, because each GetEvent is a request of its own.
            reply(kGetEvent, bitmap);
            int latched = -1;
            ASSERT_EQ(io_.GetEvent(probe, &latched), 1);
            EXPECT_EQ(latched, probe == item ? 1 : 0) << "bit of item " << item << ", asked " << probe;
        }
        device_.clear();
        ASSERT_EQ(io_.ClearEvent(item), 1);
        // Only the last request holds the bitmap, since items 10 to 15 send another clear before
        // it.
        EXPECT_EQ(device_.calls().back().request, bitmap) << "clear of item " << item;
    }
}

// The temperatures move between the two bitmaps: byte 1 bits 0x08/0x10 in the setup, byte 2 bits 0x01/0x02
// in the events.
TEST_F(DriverTest, SetupAndEventBitmapsPlaceTheTemperaturesDifferently) {
    struct Case {
        DWORD code;
        int item;
        std::vector<BYTE> bitmap;
        int set;
    };
    // Each item meets both its own bit and the one used by the other bitmap: 0x08 in byte 1 sets
    // item 8 in the setup but must not in the events.
    const Case cases[] = {
        {kGetMonitorSetup, 8, {0x00, 0x08}, 1},           {kGetEvent, 8, {0x00, 0x08, 0x00, 0x00, 0x00}, 0},
        {kGetMonitorSetup, 8, {0x00, 0x01}, 0},           {kGetEvent, 8, {0x00, 0x00, 0x01, 0x00, 0x00}, 1},
        {kGetMonitorSetup, 9, {0x00, 0x10}, 1},           {kGetEvent, 9, {0x00, 0x00, 0x02, 0x00, 0x00}, 1},
        {kGetMonitorSetup, 9, {0x00, 0x02}, 0},           {kGetEvent, 9, {0x00, 0x10, 0x00, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases) {
        reply(c.code, c.bitmap);
        int value = -1;
        int result = c.code == kGetEvent ? io_.GetEvent(c.item, &value) : io_.GetMonitorSetup(c.item, &value);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(value, c.set) << (c.code == kGetEvent ? "event" : "setup") << " item " << c.item;
    }
}

} // namespace
