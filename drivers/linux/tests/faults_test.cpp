// A channel that is missing, unreadable, returns garbage or is slow fails or lags alone: the
// request that carries it fails with the driver's error and one log line, the others go on.
#include "host_fixture.h"

#include "watchdog.h"

#include <chrono>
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

TEST_F(HostFaults, ChipsSharingAStableNameAreToldApartByTheirDevice) {
    start("desktop", "temp_system = hwmon acpitz-acpi-0 temp1\ntemp_cpu = hwmon acpitz temp1 device acpi/LNXTHERM:01\n");
    EXPECT_EQ(driver(GetCurrentTemp).error, kErrorIoDevice);
    auto lines = logWith("several chips answer to acpitz-acpi-0 (acpi/LNXTHERM:00, acpi/LNXTHERM:01)");
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(log());
    EXPECT_EQ(owner_->status()["items"][1]["value"], 29.8);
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
    auto status = owner_->status()["items"];
    auto cpu = std::find_if(status.begin(), status.end(), [](const auto& j) { return j["item"] == "temp_cpu"; });
    ASSERT_NE(cpu, status.end());
    EXPECT_EQ((*cpu)["status"], "slow");
    EXPECT_GE((*cpu)["age_ms"].get<long long>(), 2000);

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
