// The readings of a host travel as the driver's raw counts: the system's own device library,
// talking to the owner over the machine's socket, gives the host's values to within one count.
#include "host_fixture.h"

#include <hwdev.h>

#include <cmath>
#include <thread>

namespace hwhost::testing {
namespace {

class HwdevRoundTrip : public ServedHostFixture {
protected:
    void serve() {
        ServedHostFixture::serve();
        ASSERT_EQ(io_.GetDrvHandle(), 0);
    }

    CQMX_Ioctl io_;
};

// One count of an item near `value`: 16 mV times the item's scale, or the fan speed step.
double step(int item, double value) {
    static const double volts[] = {16, 16 * 1.68, 16 * 3.8, 16 * 5.1248, 16, 16};
    return item < 6 ? volts[item] : item < 8 ? value * value / 1350000.0 + 1 : 1;
}

TEST_F(HwdevRoundTrip, EveryKindOfReadingAndLimitComesBackToWithinOneCount) {
    start();
    serve();
    struct Case {
        int item;
        const char* file;  // of hwmon2 (it8728) or hwmon0 (coretemp)
        const char* written;
        double expected;   // mV, rpm, C after the board's lm-sensors scaling
    };
    const Case cases[] = {
        {0, "hwmon2/in1_input", "3300", 3300},   {1, "hwmon2/in3_input", "2900", 2900 * 1.68},
        {2, "hwmon2/in2_input", "3100", 12400},  {4, "hwmon2/in0_input", "1250", 1250},
        {5, "hwmon2/in5_input", "1400", 1400},   {6, "hwmon2/fan1_input", "3000", 3000},
        {7, "hwmon2/fan2_input", "0", 0},        {8, "hwmon2/temp1_input", "-5000", -5},
        {9, "hwmon0/temp1_input", "81600", 82},
    };
    for (const Case& c : cases) {
        std::string file = c.file;
        writeFile(hwmon(file.substr(0, file.find('/')), file.substr(file.find('/') + 1)), std::string(c.written) + "\n");
    }
    clock_.advance(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int v = -1, ok = 0;
        if (c.item < 6) ok = io_.GetCurrentVolt(c.item, &v);
        else if (c.item < 8) ok = io_.GetCurrentFan(c.item, &v);
        else ok = io_.GetCurrentTemp(c.item, &v);
        ASSERT_EQ(ok, 1);
        EXPECT_LE(std::fabs(v - c.expected), step(c.item, c.expected)) << v;
    }

    int upper = 0, lower = 0, setup = -1;
    ASSERT_EQ(io_.GetVoltParam(2, &upper, &lower), 1);  // the chip's 2.7 V and 3.3 V, times 4
    EXPECT_LE(std::fabs(upper - 13200), step(2, 0));
    EXPECT_LE(std::fabs(lower - 10800), step(2, 0));
    ASSERT_EQ(io_.GetFanParam(6, &lower), 1);
    EXPECT_LE(std::fabs(lower - 2000), step(6, 2000));
    ASSERT_EQ(io_.GetTempParam(9, &upper), 1);  // coretemp's max
    EXPECT_EQ(upper, 75);

    // vn12 is not fitted: its setup bit is clear and it reads 0, as the driver gives it.
    ASSERT_EQ(io_.GetMonitorSetup(3, &setup), 1);
    EXPECT_EQ(setup, 0);
    ASSERT_EQ(io_.GetMonitorSetup(2, &setup), 1);
    EXPECT_EQ(setup, 1);
    int v = -1;
    ASSERT_EQ(io_.GetCurrentVolt(3, &v), 1);
    EXPECT_EQ(v, 0);
}

} // namespace
} // namespace hwhost::testing
