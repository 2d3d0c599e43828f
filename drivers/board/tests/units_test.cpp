/*
 * Checks the conversions between raw counts and units in both directions, and the lookup of sensor
 * names, as plain functions without a board or clock. The forward values are fixed by hand; the
 * reverse is checked against them by converting there and back.
 */
#include "model.h"
#include "units.h"

#include <gtest/gtest.h>

namespace board {
namespace {

struct Worked {
    int item;
    int raw;
    int units;
};

TEST(BoardUnits, ForwardConversionGivesTheWorkedValues) {
    // Includes the edges: on item 3, 181 counts give -72.86, cut to -72, while 182 would turn
    // positive and reads 0. A fan at 1350 counts is exactly 1000 rpm and reads 0; 1349 reads 1000.
    const Worked cases[] = {
        {0, 206, 3296}, {1, 186, 4999}, {2, 197, 11977}, {3, 36, -11962}, {3, 181, -72},   {3, 182, 0},
        {6, 500, 2700}, {6, 466, 2897}, {6, 1350, 0},    {6, 1349, 1000}, {6, 1, 1350000}, {7, 0, 0},
        {0, 0, 0},      {8, 0x2D, 45},  {8, 0xF6, -10},  {9, 0x80, -128}, {8, -10, -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toUnits(c.item, c.raw), c.units) << "item " << c.item << " raw " << c.raw;
}

TEST(BoardUnits, ReverseConversionReadsBackAsCloseAsTheChipAllows) {
    for (int item = 0; item < 6; ++item) {
        // Starts at 1 because 0 is a special reading, and stops at 181 for item 3, whose higher
        // counts all read 0.
        for (int raw = 1; raw <= (item == 3 ? 181 : 255); ++raw) {
            auto back = fromUnits(item, toUnits(item, raw));
            ASSERT_TRUE(back) << item << "/" << raw;
            EXPECT_EQ(toUnits(item, *back), toUnits(item, raw)) << item << "/" << raw;
        }
    }
    EXPECT_EQ(fromUnits(0, 3300), 206);
    EXPECT_EQ(fromUnits(2, 12000), 197);
    EXPECT_EQ(fromUnits(3, -12000), 36);
    EXPECT_EQ(fromUnits(6, 2700), 500);
    EXPECT_EQ(fromUnits(6, 0), 65535); // a stalled fan
    EXPECT_EQ(fromUnits(9, -12.4), -12);
}

TEST(BoardUnits, ValuesBeyondTheChipAreRefused) {
    EXPECT_FALSE(fromUnits(2, 20000)); // +12 V tops out near 15.5 V
    EXPECT_FALSE(fromUnits(3, 2000));  // -12 V cannot read positive
    EXPECT_FALSE(fromUnits(8, 200));
    EXPECT_FALSE(fromUnits(6, -5));
}

TEST(BoardUnits, SensorNamesPeopleType) {
    EXPECT_EQ(findSensor("12v"), 2);
    EXPECT_EQ(findSensor("-12V"), 3);
    EXPECT_EQ(findSensor("+3.3V"), 0);
    EXPECT_EQ(findSensor("fan_cpu"), 6);
    EXPECT_EQ(findSensor("CPU-Temp"), 9);
    EXPECT_EQ(findSensor("7"), 7);
    // A number is taken as an item or refused, and the items end at 9.
    EXPECT_FALSE(findSensor("10"));
    EXPECT_FALSE(findSensor("13v"));
}

} // namespace
} // namespace board
