// The watchdog, the digital lines, the LED and the buzzer through the device seam: exactly the
// calls a real device would get, recorded.
#include "host_fixture.h"

#include "watchdog.h"

#include <chrono>
#include <map>
#include <thread>

namespace hwhost::testing {
namespace {

using namespace board::op;

class HostDevicesTest : public HostFixture {
protected:
    std::string dev(const std::string& name) const { return (root() / "dev" / name).string(); }
};

TEST_F(HostDevicesTest, TheWatchdogOpensWhenArmedKeepsAliveEachPassAndClosesWithTheMagicCharacter) {
    start();
    EXPECT_EQ(calls().find("watchdog0"), std::string::npos);  // never opened before it is armed
    for (int i = 0; i < 3; ++i) EXPECT_EQ(driver(SetWdtCounter, {30}).error, 0u);
    EXPECT_EQ(driver(GetWdtStatus).bytes[0], 1);
    EXPECT_EQ(driver(StopWdt).error, 0u);
    const std::string w = dev("watchdog0");
    EXPECT_NE(calls().find("open " + w + "\nioctl " + w + " WDIOC_SETTIMEOUT 30\nioctl " + w + " WDIOC_KEEPALIVE\nioctl " +
                               w + " WDIOC_KEEPALIVE\nwrite " + w + " 'V'\nclose " + w + "\n"),
              std::string::npos)
        << calls();
    // A new count is a new timeout; ending the owner while armed disarms it too (SIGTERM ends here).
    EXPECT_EQ(driver(SetWdtCounter, {10}).error, 0u);
    owner_.reset();
    EXPECT_NE(calls().find("WDIOC_SETTIMEOUT 10\nwrite " + w + " 'V'\nclose " + w), std::string::npos) << calls();
}

TEST_F(HostDevicesTest, TheTimeoutTheDeviceTookIsTheOneCounted) {
    writeFile(recordDir() / "max-timeout", "20\n");
    start();
    EXPECT_EQ(driver(SetWdtCounter, {60}).error, 0u);
    EXPECT_EQ(driver(GetWdtCounter).bytes[0], 20);
    EXPECT_EQ(logWith("took a timeout of 20 s for the 60 s asked").size(), 1u);
}

TEST_F(HostDevicesTest, AWatchdogHeldByAnotherProgramIsNamedAndLeftAlone) {
    writeFile(recordDir() / "busy/watchdog0", "");
    start();
    writeFile(root() / "proc/1/comm", "systemd\n");
    fs::create_directories(root() / "proc/1/fd");
    fs::create_symlink("/dev/watchdog0", root() / "proc/1/fd/7");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(driver(SetWdtCounter, {30}).error, kErrorSharingViolation);
    auto lines = logWith("is held by");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("systemd (pid 1)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("RuntimeWatchdogSec=0"), std::string::npos) << lines[0];
    EXPECT_EQ(driver(GetWdtStatus).bytes[0], 0);  // nothing counts that nobody keeps
}

TEST_F(HostDevicesTest, NowayoutIsSaidBeforeArming) {
    start();
    writeFile(root() / "sys/class/watchdog/watchdog0/nowayout", "1\n");
    driver(SetWdtCounter, {30});
    EXPECT_EQ(logWith("nowayout").size(), 1u);
}

TEST_F(HostDevicesTest, AResetByTheWatchdogIsItsLatchedEventOnceUntilCleared) {
    fs::copy(fixtureTree("industrial"), root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    writeFile(root() / "sys/class/watchdog/watchdog0/bootstatus", "32\n");  // WDIOF_CARDRESET
    fs::remove_all(root() / "sys/class/hwmon");  // the rest of the board plays no part
    owner_ = std::make_unique<Owner>(ConfigFile::parse(mapping("watchdog = watchdog watchdog0\n"), "x"),
                                     recordingDevices(recordDir().string()), [](const std::string&) {});
    EXPECT_EQ(driver(GetEvent).bytes[4], 0x80);
    EXPECT_EQ(driver(GetWdtTimeout).bytes[0], 1);
    EXPECT_EQ(driver(ClearWdtTimeout).error, 0u);
    EXPECT_EQ(driver(ClearEvent, {0, 0, 0, 0, 0x80}).error, 0u);
    pass(5000);
    EXPECT_EQ(driver(GetEvent).bytes[4], 0);
}

// Two watchdog drivers load in parallel and take either number: the mapping names the driver
// (and the device where two share one), and the device opened is the one that has it now.
TEST_F(HostDevicesTest, TheWatchdogIsFoundByItsDriverAndDeviceWhateverItsNumber) {
    struct Case {
        const char* mapped;
        const char* opens; // nullptr: nothing is armed, and the log says why
        const char* logged;
    };
    const Case cases[] = {
        {"iTCO_wdt", "watchdog1", ""},
        {"i6300esb@pci/0000:00:04.0", "watchdog0", ""},
        {"watchdog0", "watchdog0", ""},
        {"i6300esb", nullptr,
         "several watchdogs are driven by i6300esb (pci/0000:00:04.0, pci/0000:00:05.0)"},
        {"wdat_wdt", nullptr, "no watchdog wdat_wdt on this host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapped);
        owner_.reset();
        fs::remove_all(root());
        fs::remove_all(recordDir());
        fs::copy(fixtureTree("industrial"), root(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The TCO watchdog came up second this boot; two i6300esb cards came first and third.
        const fs::path wd = root() / "sys/class/watchdog";
        fs::rename(wd / "watchdog0", wd / "watchdog1");
        for (const char* n : {"watchdog0", "watchdog2"}) {
            const std::string pci = n[8] == '0' ? "0000:00:04.0" : "0000:00:05.0";
            const fs::path device = root() / "sys/devices/pci0000:00" / pci;
            fs::create_directories(device);
            fs::create_directory_symlink("../../../bus/pci", device / "subsystem");
            fs::create_directory_symlink("../../../bus/pci/drivers/i6300esb", device / "driver");
            writeFile(wd / n / "identity", "i6300ESB timer\n");
            fs::create_directory_symlink("../../../devices/pci0000:00/" + pci, wd / n / "device");
        }
        fs::create_directories(root() / "dev");
        owner_ = std::make_unique<Owner>(
            ConfigFile::parse(mapping(std::string("watchdog = watchdog ") + c.mapped), "x"),
            recordingDevices(recordDir().string()), [this](const std::string& line) {
                std::lock_guard lock(logMutex_);
                log_.push_back(line);
            });
        EXPECT_EQ(driver(SetWdtCounter, {30}).error, c.opens ? 0u : kErrorIoDevice);
        if (c.opens) {
            EXPECT_NE(calls().find("open " + dev(c.opens) + "\n"), std::string::npos) << calls();
        } else {
            EXPECT_EQ(calls().find("open "), std::string::npos) << calls();
            EXPECT_EQ(logWith(c.logged).size(), 1u) << ::testing::PrintToString(log());
        }
    }
}

// After SIGKILL of the monitor nobody refreshes the armed device, and only the owner can say so.
TEST_F(HostDevicesTest, AnArmedWatchdogThatIsNoLongerRefreshedIsSaidOnceBeforeItResets) {
    start();
    ASSERT_EQ(driver(SetWdtCounter, {30}).error, 0u);
    auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 300 && logWith(text).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return logWith(text).size();
    };
    clock_.advance(14000); // under half the timeout: a slow pass, not a monitor gone
    EXPECT_EQ(waitFor("has not been refreshed"), 0u);
    clock_.advance(2000);
    EXPECT_EQ(
        waitFor(
            "watchdog0 (iTCO_wdt) is armed but has not been refreshed for 16 s: the machine resets in 14 s"),
        1u)
        << ::testing::PrintToString(log());
    clock_.advance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(logWith("has not been refreshed").size(), 1u);
    ASSERT_EQ(driver(SetWdtCounter, {30}).error, 0u);
    EXPECT_EQ(logWith("watchdog0 (iTCO_wdt) is refreshed again").size(), 1u);
}

TEST_F(HostDevicesTest, StatusListsEveryMappedItemWithItsState) {
    start();
    ASSERT_EQ(driver(SetRasErrOut, {5, 1}).error, 0u);
    ASSERT_EQ(driver(SetDOut, {2, 1}).error, 0u);
    ASSERT_EQ(driver(SetWdtCounter, {30}).error, 0u);
    std::map<std::string, ItemStatus> items;
    for (const ItemStatus& s : owner_->hardware().status())
        items[s.key] = s;
    for (const char* key :
         {"v3_3", "v5", "v12", "vcore", "vit", "fan_cpu", "fan_power", "temp_system", "temp_cpu", "din0",
          "din1", "dout0", "dout1", "dout2", "led", "buzzer", "watchdog"}) {
        ASSERT_EQ(items.count(key), 1u) << key;
        EXPECT_EQ(items[key].reading.status, ChannelStatus::Ok) << key << ": " << items[key].reading.problem;
    }
    EXPECT_EQ(items.size(), 17u); // vn12 and dout3 are not mapped
    EXPECT_EQ(items["dout1"].channel, "gpio_it87/DOUT1");
    EXPECT_EQ(items["dout1"].value, 1.0);
    EXPECT_EQ(items["led"].state, "on");
    EXPECT_EQ(items["watchdog"].channel, "watchdog0 (iTCO_wdt)");
    EXPECT_EQ(items["watchdog"].state, "armed");
    ASSERT_EQ(driver(StopWdt).error, 0u);
    for (const ItemStatus& s : owner_->hardware().status()) {
        if (s.key == "watchdog") {
            EXPECT_EQ(s.state, "disarmed");
        }
    }
}

TEST_F(HostDevicesTest, OutputsLedAndBuzzerSwitchTheirLinesAndFiles) {
    start();
    // Every output starts off; an active-low line is then high.
    EXPECT_EQ(gpio("DOUT1"), "0\n");
    EXPECT_EQ(gpio("6"), "1\n");
    EXPECT_EQ(driver(SetDOut, {2, 1}).error, 0u);
    EXPECT_EQ(driver(SetDOut, {3, 1}).error, 0u);
    EXPECT_EQ(gpio("DOUT1"), "1\n");
    EXPECT_EQ(gpio("6"), "0\n");
    EXPECT_EQ(driver(GetDOut, {2}).bytes[0], 1);
    EXPECT_EQ(driver(SetDOut, {4, 1}).error, 0u);  // not fitted: accepted, nothing to switch

    const fs::path led = root() / "sys/class/leds/sysmon:red:error/brightness";
    EXPECT_EQ(driver(SetRasErrOut, {5, 1}).error, 0u);
    EXPECT_EQ(readFile(led), "1\n");
    EXPECT_EQ(driver(SetRasErrOut, {5, 0}).error, 0u);
    EXPECT_EQ(readFile(led), "0\n");

    EXPECT_EQ(driver(StartInsideBuzzer, {0x58, 0x02, 0xE8, 0x03}).error, 0u);
    EXPECT_EQ(driver(ChkInsideBuzzer).bytes[0], 1);
    pass(1000);
    EXPECT_EQ(driver(ChkInsideBuzzer).bytes[0], 0);
    const std::string spkr = dev(kPcSpeaker);
    EXPECT_NE(calls().find("write " + spkr + " tone 600\nwrite " + spkr + " tone 0"), std::string::npos) << calls();
}

TEST_F(HostDevicesTest, InputsLatchThroughTheBoardAndActiveLowIsTheLinesBusiness) {
    start();
    EXPECT_EQ(driver(SetDInMask, {1, 0}).error, 0u);
    writeFile(recordDir() / "gpio/gpio_it87/DIN0", "1\n");
    EXPECT_EQ(driver(GetDIn, {1}).bytes[0], 1);
    EXPECT_EQ(driver(GetEvent).bytes[3], 0x01);
    // DIN1 is active-low: a low line is an active input.
    writeFile(recordDir() / "gpio/gpio_it87/DIN1", "0\n");
    EXPECT_EQ(driver(GetDIn, {2}).bytes[0], 1);
    writeFile(recordDir() / "gpio/gpio_it87/DIN1", "1\n");
    EXPECT_EQ(driver(GetDIn, {2}).bytes[0], 0);
    EXPECT_EQ(driver(GetDIn, {4}).bytes[0], 0);  // not fitted
    // Lines are held for the owner's life and released with it.
    owner_.reset();
    EXPECT_NE(calls().find("release gpio_it87/DOUT1"), std::string::npos);
}

} // namespace
} // namespace hwhost::testing
