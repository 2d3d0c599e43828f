// Conversion of raw counts: the worked values and the rounding to two decimals before truncation.
#include "hwdev.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct VoltCase {
    int item, raw, millivolts;
};

// Item 3 is the negative supply: its voltage rises towards zero as the count grows, -72 mV at 181
// and 0 at 182. Items outside 0 to 5 give 0.
TEST(Converters, VoltageWorkedValues) {
    const VoltCase cases[] = {
        {0, 206, 3296}, {1, 186, 4999}, {2, 197, 11977}, {3, 36, -11962}, {3, 181, -72}, {3, 182, 0},
        {3, 255, 0},    {4, 100, 1600}, {5, 255, 4080},  {6, 100, 0},     {-1, 100, 0},  {0, 0, 0},
    };
    for (const auto& c : cases) {
        // The odd start value shows that Calc writes its output even where the answer is 0.
        int out = 12345;
        CZR_Volt().Calc(c.item, c.raw, &out);
        EXPECT_EQ(out, c.millivolts) << "item " << c.item << " raw " << c.raw;
    }
}

// The speed is 1350000 divided by the count. 466 gives 2896.996, which rounds to 2897.00 and so
// stays 2897 when truncated; 1349 gives 1000.74 and so 1000. Count 1350 would be exactly 1000 but
// reads as 0.
TEST(Converters, FanWorkedValuesIncludingTheCarry) {
    const std::pair<int, int> cases[] = {
        {500, 2700}, {466, 2897}, {1350, 0}, {1349, 1000}, {1, 1350000}, {65535, 0}, {0, 0}, {-5, 0},
    };
    for (const auto& [count, rpm] : cases) {
        int out = 12345;
        CZR_Fan().Calc(count, &out);
        EXPECT_EQ(out, rpm) << "count " << count;
    }
}

// 0xF6 is 246, and 246 - 256 is -10.
TEST(Converters, TemperatureIsTheSignedByte) {
    const std::pair<unsigned char, int> cases[] = {{0x2D, 45}, {0xF6, -10}, {0x80, -128}, {0x7F, 127}, {0x00, 0}};
    for (const auto& [raw, celsius] : cases) {
        int out = 12345;
        CZR_Temp().Calc(raw, &out);
        EXPECT_EQ(out, celsius) << "raw " << int(raw);
    }
}

TEST(Converters, HaveNoStateAndCopyTrivially) {
    static_assert(std::has_virtual_destructor_v<CZR_Volt> && std::has_virtual_destructor_v<CZR_Fan> &&
                  std::has_virtual_destructor_v<CZR_Temp>);
    static_assert(sizeof(CZR_Volt) == sizeof(void*)); // the vtable pointer only
    CZR_Fan a;
    CZR_Fan b(a);
    int out = 0;
    b.Calc(500, &out);
    EXPECT_EQ(out, 2700);
}

} // namespace
