// A channel that is missing, unreadable, returns garbage or is slow fails or lags alone: the
// request that carries it fails with the driver's error and one log line, the others go on.
#include "host_fixture.h"

#include "watchdog.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace hwhost::testing {
namespace {

using board::op::GetCurrentFan;
using board::op::GetCurrentTemp;
using board::op::GetCurrentVolt;
using board::op::GetEvent;

class HostFaults : public HostFixture {};

TEST_F(HostFaults, ABrokenChannelFailsItsRequestOnlyAndWorksAgainWhenItComesBack) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        const char* logged;
    };
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }, "missing"},
        {"unreadable", [](const fs::path& f) { fs::remove(f); fs::create_directory(f); }, "unreadable"},
        {"garbage", [](const fs::path& f) { writeFile(f, "N/A\n"); }, "not a number: 'N/A'"},
    };
    start();
    const fs::path in2 = hwmon("hwmon2", "in2_input");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        c.breakIt(in2);
        pass(1000);
        EXPECT_EQ(driver(GetCurrentVolt).error, kErrorIoDevice);
        EXPECT_EQ(driver(GetCurrentFan).error, 0u);
        board::Reply temps = driver(GetCurrentTemp);
        EXPECT_EQ(temps.error, 0u);
        EXPECT_EQ(temps.bytes[1], 47);
        auto lines = logWith("it8728-isa-0a40/in2");
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log());
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("+12V"), std::string::npos) << lines[0];
        // Not a reading below its limit: nothing latches for a channel that cannot be read.
        pass(1000);
        EXPECT_EQ(driver(GetEvent).bytes[0], 0);

        fs::remove_all(in2);
        writeFile(in2, "2994\n");
        pass(6000);  // past the time a missing chip waits to be looked for again
        board::Reply volts = driver(GetCurrentVolt);
        EXPECT_EQ(volts.error, 0u);
        EXPECT_EQ(board::toUnits(2, volts.bytes[4]), 11977);
        EXPECT_EQ(logWith("works again").size(), 1u);
    }
}

TEST_F(HostFaults, AMissingChipFailsItsItemsAndIsFoundUnderItsNewHwmonNumber) {
    start();
    // The module is unloaded: coretemp's folder goes, and comes back as another hwmonN.
    fs::rename(root() / "sys/class/hwmon/hwmon0", root() / "gone");
    pass(1000);
    EXPECT_EQ(driver(GetCurrentTemp).error, kErrorIoDevice);
    EXPECT_EQ(driver(GetCurrentVolt).error, 0u);
    fs::rename(root() / "gone", root() / "sys/class/hwmon/hwmon7");
    pass(6000);
    board::Reply temps = driver(GetCurrentTemp);
    EXPECT_EQ(temps.error, 0u);
    EXPECT_EQ(temps.bytes[1], 47);
}

// Two drivers unloaded and loaded in the other order take each other's hwmon numbers: every
// channel reads its own chip at the next pass, with one line per chip and nothing latched.
TEST_F(HostFaults, ChipsSwappingTheirHwmonNumbersWhileServingAreReadRightAtTheNextPass) {
    struct Case {
        const char* name;
        bool newFiles; // a reload makes new files; a rename keeps them
    };
    for (const Case& c : {Case{"rename", false}, Case{"reload", true}}) {
        SCOPED_TRACE(c.name);
        owner_.reset();
        fs::remove_all(root());
        start();
        pass(1000);
        ASSERT_EQ(driver(GetCurrentTemp).error, 0u);
        clearLog();
        const fs::path a = hwmon("hwmon0", ""), b = hwmon("hwmon2", ""), t = root() / "swap";
        fs::create_directories(t);
        if (c.newFiles) {
            const auto copy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
            fs::copy(a, t / "0", copy);
            fs::copy(b, t / "2", copy);
            fs::remove_all(a);
            fs::remove_all(b);
            fs::rename(t / "0", b);
            fs::rename(t / "2", a);
        } else {
            fs::remove(t);
            fs::rename(a, t);
            fs::rename(b, a);
            fs::rename(t, b);
        }
        // coretemp is hwmon2 now, the it8728 hwmon0.
        writeFile(hwmon("hwmon2", "temp1_input"), "53000\n");
        writeFile(hwmon("hwmon0", "in1_input"), "3296\n");
        writeFile(hwmon("hwmon0", "temp1_input"), "41000\n");
        pass(1000);
        EXPECT_EQ(driver(GetCurrentVolt).error, 0u);
        EXPECT_EQ(driver(GetCurrentFan).error, 0u);
        EXPECT_EQ(driver(GetCurrentTemp).error, 0u);
        auto status = owner_->hardware().status();
        auto item = [&](int n) {
            auto it =
                std::find_if(status.begin(), status.end(), [&](const ItemStatus& s) { return s.item == n; });
            return it == status.end() ? std::optional<double>() : it->value;
        };
        EXPECT_EQ(item(0), 3296.0); // v3_3
        EXPECT_EQ(item(6), 4500.0); // fan_cpu
        EXPECT_EQ(item(8), 41.0);   // temp_system
        EXPECT_EQ(item(9), 53.0);   // temp_cpu
        EXPECT_EQ(logWith("coretemp-isa-0000 is now hwmon2 (was hwmon0)").size(), 1u);
        EXPECT_EQ(logWith("it8728-isa-0a40 is now hwmon0 (was hwmon2)").size(), 1u);
        EXPECT_EQ(log().size(), 2u) << ::testing::PrintToString(log());
        pass(1000);
        EXPECT_EQ(driver(GetEvent).bytes[0], 0);
    }
}

TEST_F(HostFaults, ChipsSharingAStableNameAreToldApartByTheirDevice) {
    start("desktop", "temp_system = hwmon acpitz-acpi-0 temp1\ntemp_cpu = hwmon acpitz temp1 device acpi/LNXTHERM:01\n");
    EXPECT_EQ(driver(GetCurrentTemp).error, kErrorIoDevice);
    auto lines = logWith("several chips answer to acpitz-acpi-0 (acpi/LNXTHERM:00, acpi/LNXTHERM:01)");
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(log());
    EXPECT_EQ(owner_->hardware().status()[1].value, 29.8);
}

TEST_F(HostFaults, ASlowChannelLeavesThePassOnTimeWithItsLastGoodValueAndAge) {
    start("industrial", kIndustrialDriver, "budget-ms = 50\n");
    const fs::path temp = hwmon("hwmon0", "temp1_input");
    // A FIFO without a writer blocks whoever opens it, as a sensor on a hung bus does.
    fs::remove(temp);
    ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
    pass(2000);
    auto started = std::chrono::steady_clock::now();
    board::Reply temps = driver(GetCurrentTemp);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(temps.error, 0u);
    EXPECT_EQ(temps.bytes[1], 47);  // the value of two seconds ago
    EXPECT_LT(took, std::chrono::seconds(2));
    ASSERT_EQ(logWith("no answer within 50 ms").size(), 1u) << ::testing::PrintToString(log());
    EXPECT_NE(logWith("no answer within 50 ms")[0].find("serving the value of 2000 ms ago"), std::string::npos);
    auto status = owner_->hardware().status();
    auto cpu = std::find_if(status.begin(), status.end(), [](const ItemStatus& s) { return s.item == 9; });
    ASSERT_NE(cpu, status.end());
    EXPECT_EQ(cpu->reading.status, ChannelStatus::Slow);
    EXPECT_GE(cpu->reading.age, 2000);

    // The overrunning read ends when the sensor answers; the next pass has the new value.
    std::ofstream(temp) << "52000\n";
    for (int i = 0; i < 200 && logWith("works again").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pass(1000);
    fs::remove(temp);
    writeFile(temp, "52000\n");
    pass(1000);
    EXPECT_EQ(driver(GetCurrentTemp).bytes[1], 52);
}

} // namespace
} // namespace hwhost::testing
