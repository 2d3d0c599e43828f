// The masks and the watchdog time-out that the monitor hands to the driver in every pass.
#include "actions_fixture.h"

#include <functional>

namespace {

using actions::store;

// One row of the table: the settings are written in order, then read runs and its result is
// compared with expected. The name also ends up in the gtest name, so it has to stay unique and
// purely alphanumeric.
struct MaskCase {
    const char* name;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> settings; // section, (value, text)
    std::function<int()> read;
    int expected;
};

// Starts at 7, a number no row expects, so a SetMask that left the variable alone would fail the
// row. counter, dinMask and resetMask do the same.
int wdtMask(int item) {
    int mask = 7;
    CZR_Wdt().SetMask(item, &mask);
    return mask;
}
int counter() {
    int c = 7;
    CZR_Wdt().SetCounter(&c);
    return c;
}
// Inputs count from 1: the rows read DIN0 with 1 and DIN3 with 4, while 0 and 5 both come back as
// 1.
int dinMask(int input) {
    int mask = 7;
    CZR_Universal().GetDinMaskFromReg(input, &mask);
    return mask;
}
int resetMask() {
    int mask = 7;
    CZR_Reset().SetMask(&mask);
    return mask;
}

// A mask of 0 means the item is switched on, 1 that it is masked. A watchdog item needs both the
// section's Flag and its own value to be "1": with Flag "1 " item 2 stays at 1 although DOut1 is
// set. A time-out that is missing, empty, "0" or not a number gives 5; "300" passes unchanged.
const std::vector<MaskCase> kCases = {
    {"WdtOffMasksDOut2", {{"WDT", {"Flag", "0"}}, {"WDT", {"DOut2", "1"}}}, [] { return wdtMask(3); }, 1},
    {"WdtOnDOut2On", {{"WDT", {"Flag", "1"}}, {"WDT", {"DOut2", "1"}}}, [] { return wdtMask(3); }, 0},
    {"WdtOnDOut0On", {{"WDT", {"Flag", "1"}}, {"WDT", {"DOut0", "1"}}}, [] { return wdtMask(1); }, 0},
    {"WdtOnDOut3Missing", {{"WDT", {"Flag", "1"}}}, [] { return wdtMask(4); }, 1},
    {"WdtOnLedOn", {{"WDT", {"Flag", "1"}}, {"WDT", {"LED", "1"}}}, [] { return wdtMask(5); }, 0},
    {"WdtOnResetOn", {{"WDT", {"Flag", "1"}}, {"WDT", {"Reset", "1"}}}, [] { return wdtMask(6); }, 0},
    {"WdtOnResetOff", {{"WDT", {"Flag", "1"}}, {"WDT", {"Reset", "0"}}}, [] { return wdtMask(6); }, 1},
    {"WdtOnItem0", {{"WDT", {"Flag", "1"}}, {"WDT", {"DOut0", "1"}}}, [] { return wdtMask(0); }, 1},
    {"WdtOnItem7", {{"WDT", {"Flag", "1"}}, {"WDT", {"Reset", "1"}}}, [] { return wdtMask(7); }, 1},
    {"WdtFlagNotExactlyOne", {{"WDT", {"Flag", "1 "}}, {"WDT", {"DOut1", "1"}}}, [] { return wdtMask(2); }, 1},
    {"Timeout30", {{"WDT", {"Timeout", "30"}}}, counter, 30},
    {"Timeout0", {{"WDT", {"Timeout", "0"}}}, counter, 5},
    {"TimeoutEmpty", {{"WDT", {"Timeout", ""}}}, counter, 5},
    {"TimeoutAbc", {{"WDT", {"Timeout", "abc"}}}, counter, 5},
    {"TimeoutMissing", {}, counter, 5},
    {"Timeout300", {{"WDT", {"Timeout", "300"}}}, counter, 300},
    {"Din0Flag", {{"DIN0", {"Flag", "1"}}}, [] { return dinMask(1); }, 0},
    {"Din3FlagOff", {{"DIN3", {"Flag", "0"}}}, [] { return dinMask(4); }, 1},
    {"Din3Flag", {{"DIN3", {"Flag", "1"}}}, [] { return dinMask(4); }, 0},
    {"DinInput0", {{"DIN0", {"Flag", "1"}}}, [] { return dinMask(0); }, 1},
    {"DinInput5", {{"DIN3", {"Flag", "1"}}}, [] { return dinMask(5); }, 1},
    {"DinMissing", {}, [] { return dinMask(2); }, 1},
    {"MiscFlagOn", {{"MISC", {"Flag", "1"}}}, resetMask, 0},
    {"MiscFlagOff", {{"MISC", {"Flag", "0"}}}, resetMask, 1},
    {"MiscMissing", {}, resetMask, 1},
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskTest : public ::testing::TestWithParam<MaskCase> {
protected:
    // gtest builds a new fixture for each row, so what one row stores can't reach the next.
    platform::testing::TempMachine machine_;
};

TEST_P(MaskTest, StoresTheDriversNumber) {
    for (const auto& [section, value] : GetParam().settings) store(section, value.first, value.second);
    EXPECT_EQ(GetParam().read(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Helpers, MaskTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing stored the flag counts as off.
TEST(CZR_Wdt, ChkWdtFollowsTheFlag) {
    platform::testing::TempMachine machine;
    EXPECT_EQ(CZR_Wdt().ChkWdt(), 0);
    store("WDT", "Flag", "1");
    EXPECT_EQ(CZR_Wdt().ChkWdt(), 1);
}

} // namespace
