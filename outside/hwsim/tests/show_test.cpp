// `hwsim show` as people read it: the readings and their limits in the text every tool gives them.
#include "board_fixture.h"
#include "control.h"
#include "hwsim.h"
#include "show.h"

#include <gtest/gtest.h>

#include <sstream>

namespace hwsim::testing {
using namespace board::testing;
namespace {

// The line of `sensor` in the board's sensor table, its blanks squeezed to one.
std::string SensorLine(const std::string& shown, const std::string& sensor) {
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  " + sensor + " ", 0) != 0) continue;
        std::string squeezed;
        for (char c : line.substr(2))
            if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
        return squeezed;
    }
    return "no line for " + sensor;
}

TEST(HwsimShow, ReadingsAndLimitsUseTheToolsUnits) {
    SimFixture f;
    f.board().sensors[9].raw = 90;  // beyond its upper limit
    std::ostringstream out;
    printState(out, Control::state(f.sim()));
    const std::pair<const char*, const char*> cases[] = {
        {"+3.3V", "+3.3V +3.296 V 206 +2.976 V +3.632 V yes -"},
        {"-12V", "-12V -11.962 V 36 -13.192 V -10.814 V yes -"},
        {"CPU Fan", "CPU Fan 4500 rpm 300 2000 rpm - yes -"},
        {"System Temp", "System Temp +38.0 C 38 - +55.0 C yes -"},
        {"CPU Temp", "CPU Temp +90.0 C 90 - +75.0 C yes - (out of limits)"},
    };
    for (auto [sensor, line] : cases) EXPECT_EQ(SensorLine(out.str(), sensor), line) << out.str();
}

} // namespace
} // namespace hwsim::testing
