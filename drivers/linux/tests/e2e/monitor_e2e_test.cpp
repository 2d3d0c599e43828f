// The real monitor in the administrator view on the owner of a fixture host, each in its own
// process: a low +12 V, a stalled fan and an overheated CPU written into the host's files are seen
// as a person sees them through automation, in the event log, and on the (recorded) GPIO line and
// LED; Reset restores them. The watchdog is kept alive by every pass and disarmed on Close.
#include "monitor_processes.h"
#include "units.h"

#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/testing/process_cpu.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using monitor_e2e::Process;
using monitor_e2e::Result;
using monitor_e2e::run;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

class HostMonitorEndToEnd : public monitor_e2e::MonitorProcessTest {
protected:
    // Headless: the default text's "auto" would put the monitor on Qt where the tests draw offscreen,
    // and an offscreen Qt has no tray for the icon.
    HostMonitorEndToEnd()
        : MonitorProcessTest(platform::MachineSettings::defaultText() +
                             "\ndevice.* = none\ndevice.Hwsentry = linux\nui.backend = headless\n") {
        fs::copy(HWHOST_FIXTURES "/industrial", host(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(host() / "dev");
        writeFile(config(), "[host]\nsysfs = " + (host() / "sys").string() + "\ndev = " + (host() / "dev").string() +
                                "\netc = " + (host() / "etc").string() + "\ndevices = record " + record().string() +
                                "\n\n[driver]\n"
                                "v3_3 = hwmon it8728-isa-0a40 in1\nv5 = hwmon it8728-isa-0a40 in3\n"
                                "v12 = hwmon it8728-isa-0a40 in2\nvcore = hwmon it8728-isa-0a40 in0\n"
                                "vit = hwmon it8728-isa-0a40 in5\nfan_cpu = hwmon it8728-isa-0a40 fan1\n"
                                "fan_power = hwmon it8728-isa-0a40 fan2\ntemp_system = hwmon it8728-isa-0a40 temp1\n"
                                "temp_cpu = hwmon coretemp-isa-0000 temp1\n"
                                "dout1 = gpio gpio_it87 DOUT1\nled = led sysmon:red:error\nwatchdog = watchdog watchdog0\n");
        // Each sensor section switches DOUT1 on with its error, as an installer would set it.
        for (const char* section : {"VOLT", "FAN", "TEMP"}) {
            int code = 0;
            run(std::string(HWREG) + " --machine '" + machine_.dir().string() + "' set 'HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\" +
                    section + "' DOut1 1",
                &code);
            EXPECT_EQ(code, 0) << section;
        }
    }

    fs::path host() const { return machine_.dir() / "host"; }
    fs::path record() const { return machine_.dir() / "record"; }
    fs::path config() const { return machine_.dir() / "hwhost.conf"; }
    fs::path hwmon(const std::string& file) const { return host() / "sys/class/hwmon" / file; }
    std::string dout1() const { return readFile(record() / "gpio/gpio_it87/DOUT1"); }
    std::string led() const { return readFile(host() / "sys/class/leds/sysmon:red:error/brightness"); }

    std::vector<unsigned> recordIds() {
        std::vector<unsigned> ids;
        for (const auto& r : records())
            ids.push_back(r.eventId & 0xFFFFu);
        return ids;
    }
    void reset(const Process& monitor) {
        // A person opens the window from the tray and presses Reset.
        int code = -1;
        Result tray = uictl(monitor, "tray-dblclick");
        code = tray.code;
        ASSERT_EQ(code, 0) << tray.reply.dump();
        Result button;
        ASSERT_TRUE(waitFor(
            [&] {
                button = uictl(monitor, "wait --window 'System Monitor Administrator' --id 5");
                code = button.code;
                return code == 0;
            },
            10000))
            << button.reply.dump();
        ASSERT_TRUE(button.reply["window"]["enabled"].get<bool>());
        code = uictl(monitor, "click --window 'System Monitor Administrator' --id 5").code;
        ASSERT_EQ(code, 0);
        code = uictl(monitor, "wait --window 'Reset Message'").code;
        ASSERT_EQ(code, 0);
        code = uictl(monitor, "click --window 'Reset Message' --label OK").code;
        ASSERT_EQ(code, 0);
    }
};

// Takes the value through the same rounding as the board: to the nearest raw step and back to
// units. For item 2, 2994 mV times 4 is 11976 mV before rounding. A plain division by 1000 could
// differ in the last digit.
std::string volts(int item, int sysfsMv, double scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", board::toUnits(item, board::nearestRaw(item, sysfsMv * scale)) * 0.001);
    return text;
}

TEST_F(HostMonitorEndToEnd, FaultsInTheHostsFilesAreSeenSwitchedAndResetAsOnTheBoard) {
    Process owner(machine_.dir(), {HWHOST, "serve", "--config", config().string()}, "",
                  machine_.dir() / "hwhost.log");
    ASSERT_TRUE(waitFor([&] { return fs::exists(platform::hostSocketPath()); }, 10000)) << readFile(machine_.dir() / "hwhost.log");
    auto monitor = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWWATCH, "administrator"});
    ASSERT_TRUE(waitFor([&] { return field(*monitor, 1006) == "No Error"; }, 20000));

    // The panel shows the host's readings after the board's scaling (in2 is divided by 4).
    EXPECT_EQ(field(*monitor, 1007), volts(0, 3312, 1));
    EXPECT_EQ(field(*monitor, 1017), volts(2, 2994, 4));
    EXPECT_EQ(field(*monitor, 1037), "4500");
    EXPECT_EQ(field(*monitor, 1053), "47");
    EXPECT_EQ(field(*monitor, 1024), "Disable");  // -12 V is not mapped: not fitted
    EXPECT_EQ(dout1(), "0\n");
    EXPECT_EQ(led(), "0\n");

    struct Case {
        const char* file;
        const char* bad;
        const char* good;
        int status;     // the item's status field
        unsigned item;  // its event-log record
    };
    const Case cases[] = {
        {"hwmon2/in2_input", "2400\n", "2994\n", 1016, 2},
        {"hwmon2/fan1_input", "0\n", "4500\n", 1036, 6},
        {"hwmon0/temp1_input", "90000\n", "47000\n", 1052, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(hwmon(c.file), c.bad);
        ASSERT_TRUE(waitFor([&] { return field(*monitor, c.status) == "Error"; }, 10000));
        ASSERT_TRUE(waitFor([&] { return dout1() == "1\n" && led() == "1\n"; }, 5000)) << dout1() << led();
        ASSERT_TRUE(waitFor([&] {
            auto ids = recordIds();
            return std::find(ids.begin(), ids.end(), c.item) != ids.end();
        }, 5000)) << ::testing::PrintToString(recordIds());
        writeFile(hwmon(c.file), c.good);
        reset(*monitor);
        ASSERT_TRUE(waitFor([&] { return field(*monitor, c.status) == "No Error"; }, 10000));
        EXPECT_EQ(dout1(), "0\n");
        EXPECT_EQ(led(), "0\n");
    }

    // Every pass keeps the watchdog alive; Close disarms it with the magic character.
    int code = -1;
    code = uictl(*monitor, "click --window 'System Monitor Administrator' --id 1001").code;
    code = uictl(*monitor, "wait --window 'Confirmation Message'").code;
    ASSERT_EQ(code, 0);
    code = uictl(*monitor, "click --window 'Confirmation Message' --label OK").code;
    EXPECT_EQ(monitor->waitEnd(10000), 0);
    std::string calls = readFile(record() / "calls.log");
    const std::string w = (host() / "dev/watchdog0").string();
    EXPECT_NE(calls.find("open " + w + "\nioctl " + w + " WDIOC_SETTIMEOUT"), std::string::npos) << calls;
    EXPECT_NE(calls.find("WDIOC_KEEPALIVE"), std::string::npos);
    EXPECT_NE(calls.find("write " + w + " 'V'\nclose " + w), std::string::npos) << calls;

    kill(owner.pid(), SIGTERM);
    EXPECT_EQ(owner.waitEnd(10000), 0);
}

// Without a client the owner sleeps (a look once a second for a comparison nobody asked for
// would be 5 in the 5 s). With the monitor it wakes for the requests of its passes: the writes
// and one refresh of the readings page, about 13 where each reading was a request of its own made
// 45; its other threads (the sensor reads, the watchdog's watcher) about once a pass each.
TEST_F(HostMonitorEndToEnd, TheOwnerSleepsUntilAClientSpeaksAndThenWakesForThePassesAlone) {
    Process owner(machine_.dir(), {HWHOST, "serve", "--config", config().string()}, "",
                  machine_.dir() / "hwhost.log");
    ASSERT_TRUE(waitFor([&] { return fs::exists(platform::hostSocketPath()); }, 10000))
        << readFile(machine_.dir() / "hwhost.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<long> idle = platform::testing::wakeUpsOver(owner.pid(), 5);
    EXPECT_LE(std::accumulate(idle.begin(), idle.end(), 0L), 1L) << ::testing::PrintToString(idle);

    auto monitor =
        std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWWATCH, "administrator"});
    ASSERT_TRUE(waitFor([&] { return field(*monitor, 1006) == "No Error"; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<long> busy = platform::testing::wakeUpsOver(owner.pid(), 10);
    ASSERT_FALSE(busy.empty());
    const long others = std::accumulate(busy.begin() + 1, busy.end(), 0L);
    EXPECT_LE(busy[0], 20 * 12L) << ::testing::PrintToString(busy);
    EXPECT_LE(others, 2 * 12L + 4) << ::testing::PrintToString(busy);
}

} // namespace
