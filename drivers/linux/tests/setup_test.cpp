// What people set the owner up with: the mapping file, lm-sensors' configuration, stable chip
// names, discovery and capture.
#include "host_fixture.h"

#include "capture.h"
#include "discover.h"
#include "expr.h"
#include "hwmon.h"
#include "sensors_conf.h"

#include <cmath>

namespace hwhost::testing {
namespace {

// The table gives the parts of the id. The bus address comes out in hexadecimal: it87.2624 gives
// 0a40 because 2624 is 0xa40, and nct6775.656 gives 0290. A PCI address packs bus, device and
// function, so 00:18.3 is 0x18 * 8 + 3 = 0xc3. The first word is the chip's own name and not the
// driver's folder, and a chip without a parent device becomes "virtual-0".
TEST(HostChipId, ChipsAreNamedByDriverBusAndAddressAsLmSensorsNamesThem) {
    struct Case {
        const char *name, *subsystem, *device, *id;
    };
    const Case cases[] = {
        {"it8728", "platform", "it87.2624", "it8728-isa-0a40"},
        {"coretemp", "platform", "coretemp.0", "coretemp-isa-0000"},
        {"nct6775", "platform", "nct6775.656", "nct6775-isa-0290"},
        {"k10temp", "pci", "0000:00:18.3", "k10temp-pci-00c3"},
        {"lm75", "i2c", "1-0048", "lm75-i2c-1-48"},
        {"drivetemp", "scsi", "0:0:0:0", "drivetemp-scsi-0-0"},
        {"acpitz", "acpi", "LNXTHERM:00", "acpitz-acpi-0"},
        {"cpu_thermal", "", "", "cpu_thermal-virtual-0"},
    };
    for (const Case& c : cases) EXPECT_EQ(chipId(c.name, c.subsystem, c.device), c.id);
}

// @ stands for the raw reading. The rows cover precedence, brackets, unary minus, and the two
// prefix functions: ^ is the exponential (e^0 = 1) and ` the natural logarithm (ln 1 = 0). The
// first row scales 2.994 by 1 + 30/10 = 4 to 11.976.
TEST(HostExpr, ComputeExpressionsEvaluateAsLmSensorsDoes) {
    struct Case {
        const char* text;
        double at, expected;
    };
    const Case cases[] = {
        {"@*(1+30/10)", 2.994, 11.976}, {"-@ * 2 + 1", 3, -5}, {"(@ - 0.5) / 0.01", 0.75, 25},
        {"^@", 0, 1},                    {"`@", 1, 0},         {"@/ (6.8/10 + 1)", 1.68, 1},
    };
    for (const Case& c : cases) {
        std::string error;
        auto e = Expr::parse(c.text, error);
        // A failed parse must end the test here, because the next line dereferences e.
        ASSERT_TRUE(e) << c.text << ": " << error;
        // Decimal factors such as 0.01 have no exact binary form, so the results are compared
        // within 1e-9 and not for equality.
        EXPECT_NEAR(e->eval(c.at), c.expected, 1e-9) << c.text;
    }
    // In turn: no expression, a missing operand, an open bracket, two operands without an
    // operator, a channel name in place of @, and a closing bracket where an operand belongs. A
    // refusal must also leave a message, since callers show it to the user.
    for (const char* bad : {"", "@*", "(@", "@ @", "in1 * 2", "@ + )"}) {
        std::string error;
        EXPECT_FALSE(Expr::parse(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(HostSensorsConfig, ChipPatternsLabelsComputesAndIgnoresWithTheLaterStatementWinning) {
    SensorsConfig c;
    std::vector<std::string> warnings;
    c.parse(R"(label in1 "outside"
chip "it87*-isa-*" "w83627hf-*"
    label in2 "+12V"   # the board's name
    compute in2 @*4, @/4
    ignore fan3
    set in2_min 10.8
chip "it8728-isa-0a40"
    label in2 "12V rail"
compute in3 @*, @
)",
            "board.conf", warnings);
    // Both chip statements match this chip and are merged item by item: the later label replaces
    // "+12V", while the compute of the first statement stays because the second gives none.
    FeatureConfig in2 = c.feature("it8728-isa-0a40", "in2");
    EXPECT_EQ(in2.label, "12V rail");
    ASSERT_TRUE(in2.compute);
    // forward turns a raw reading into the real one (3 * 4 = 12), and inverse takes a real value
    // back to the raw scale (12 / 4 = 3).
    EXPECT_DOUBLE_EQ(in2.compute->forward.eval(3), 12);
    EXPECT_DOUBLE_EQ(in2.compute->inverse.eval(12), 3);
    // This chip matches only the second pattern of the chip line, so one statement serves several
    // patterns; the nct6775 below matches neither and keeps its fan.
    EXPECT_TRUE(c.feature("w83627hf-isa-0290", "fan3").ignore);
    EXPECT_FALSE(c.feature("nct6775-isa-0290", "fan3").ignore);
    EXPECT_EQ(c.feature("it8728-isa-0a40", "in1").label, std::nullopt);
    // Exactly two: the set statement is passed over without a warning. The size is asserted first
    // because the next lines index the list.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "board.conf:1: label outside a chip statement");
    // rfind with position 0 can match only at the start, so this checks the file and line and
    // leaves the wording of the expression error open.
    EXPECT_EQ(warnings[1].rfind("board.conf:9: ", 0), 0u) << warnings[1];
}

TEST(HostMapping, MistakesAreRefusedWithFileLineAndItem) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[driver]\nv13 = hwmon a in1\n", "f:2: v13: unknown item"},
        {"[mirror]\n", "f:1: unknown section [mirror] (known: host, driver, disks)"},
        {"v12 = none\n", "f:1: 'v12' before any [section]"},
        {"[driver]\nv12 = hwmon it8728\n", "f:2: v12: expected 'hwmon CHIP CHANNEL [options]'"},
        {"[driver]\nv12 = hwmon a in2 compute \"@*\"\n", "f:2: v12: a compute needs two expressions"},
        {"[driver]\nfan_cpu = hwmon a fan1 upper 3\n", "f:2: fan_cpu: a fan has no upper limit"},
        {"[driver]\ndin5 = gpio a 1\n", "f:2: din5: unknown item"},
        {"[driver]\ndout0 = gpio a 1 active-high\n", "f:2: dout0: unexpected 'active-high'"},
        {"[driver]\nbuzzer = beeper\n", "f:2: buzzer: expected 'pcspkr [DEVICE]' or 'none'"},
        {"[host]\nbudget-ms = 0\n", "f:2: budget-ms: a budget is 1 to 10000 ms"},
        {"[host]\ndevices = record\n", "f:2: devices: expected 'system' or 'record DIR'"},
    };
    for (const Case& c : cases) {
        try {
            // The mistakes surface at different stages: some while the text is parsed, others only
            // when the host settings or the driver mapping are read. All three calls therefore run
            // in one try, and the failure after them is reached only when none has thrown.
            ConfigFile f = ConfigFile::parse(c.text, "f");
            readHostSettings(f);
            readDriverMapping(f);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// Runs discovery on a tree of recorded sysfs, configuration and GPIO files, either a fixture as it
// stands or a copy under root() that a test has changed. inventory() gathers the channels, and
// discoverText() prints them as text to search.
class HostDiscovery : public HostFixture {
protected:
    HostSettings roots(const fs::path& tree) const {
        HostSettings s;
        s.roots.sys = tree / "sys";
        s.roots.etc = tree / "etc";
        // The dev root is the test's own folder, whichever tree supplies sys and etc.
        s.roots.dev = root() / "dev";
        return s;
    }
    // The line of a channel with its blanks squeezed: "in2 "+12V" 11.976 V min 10.800 ...".
    static std::string channelLine(const std::string& text, const std::string& channel) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string w, squeezed;
            while (words >> w) squeezed += (squeezed.empty() ? "" : " ") + w;
            // The blank after the name keeps "in1" from matching "in10". The first matching line
            // of the whole text wins, whichever chip it belongs to, and an absent channel gives an
            // empty string, which the tests use to show that it is hidden.
            if (squeezed.rfind(channel + " ", 0) == 0) return squeezed;
        }
        return "";
    }
    // GPIO chips come from the tree's gpio-chips, as the recording stand-in reads them.
    Inventory inventory(const fs::path& tree) {
        const fs::path dir = recordDir() / "discover";
        // A test may call this several times, and fs::copy refuses to overwrite an existing file,
        // so the folder starts empty each time. That also keeps one tree's GPIO chips out of the
        // next inventory.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (fs::exists(tree / "gpio-chips")) fs::copy(tree / "gpio-chips", dir / "gpio-chips");
        return discover(roots(tree), *recordingDevices(dir.string()));
    }
    std::string discoverText(const fs::path& tree) {
        std::ostringstream out;
        printInventory(out, inventory(tree));
        return out.str();
    }
};

TEST_F(HostDiscovery, EachTreeGivesAMappingTheOwnerAcceptsUnchanged) {
    for (const char* tree : {"industrial", "desktop"}) {
        SCOPED_TRACE(tree);
        std::string text = startingMapping(inventory(fixtureTree(tree)), roots(fixtureTree(tree)));
        Owner owner(ConfigFile::parse(text, "discovered"), recordingDevices(recordDir().string()), [&](const std::string& l) {
            ADD_FAILURE() << l;  // a line of the log is something the mapping got wrong
        });
        // Accepting the text is not enough: each mapped channel must also deliver a reading from
        // the tree.
        for (const ItemStatus& s : owner.hardware().status()) EXPECT_EQ(s.reading.status, ChannelStatus::Ok) << s.channel;
    }
    std::string industrial =
        startingMapping(inventory(fixtureTree("industrial")), roots(fixtureTree("industrial")));
    for (const char* line : {"v12 = hwmon it8728-isa-0a40 in2", "temp_cpu = hwmon coretemp-isa-0000 temp1",
                             "dout1 = gpio gpio_it87 DOUT1", "led = led sysmon:red:error", "buzzer = pcspkr",
                             "watchdog = watchdog iTCO_wdt    # watchdog0"})
        EXPECT_NE(industrial.find(line), std::string::npos) << line << "\n" << industrial;
    // Two thermal zones share their stable name: the device tells them apart.
    std::string desktop = discoverText(fixtureTree("desktop"));
    EXPECT_NE(desktop.find("k10temp-pci-00c3  (hwmon1, pci/0000:00:18.3)\n    temp1  \"Tctl\""), std::string::npos) << desktop;
}

TEST_F(HostDiscovery, GpioLinesAreListedWithWhoHoldsThemAndAHeldOneIsNotMapped) {
    // The test edits the tree, so it works on a copy. Symbolic links are copied as links, because
    // sysfs expresses a chip's device, driver and subsystem through them.
    fs::copy(fixtureTree("industrial"), root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(root() / "gpio-chips", std::ios::app) << "line 4 DOUT0 other-daemon\n";
    std::string text = discoverText(root());
    EXPECT_NE(text.find("GPIO chips:\n  gpiochip0  \"gpio_it87\"  16 lines\n    0  \"DIN0\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    4  \"DOUT0\"  in use by other-daemon\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    9  (no name)  in use by acpi-wake\n"), std::string::npos) << text;
    std::string mapping = startingMapping(inventory(root()), roots(root()));
    // The line breaks in the searched text pin it to a whole line: the held output is offered only
    // as a comment, while the free DOUT1 below is an active entry.
    EXPECT_NE(mapping.find("\n# dout0 = gpio gpio_it87 DOUT0    # in use by other-daemon\n"),
              std::string::npos)
        << mapping;
    EXPECT_NE(mapping.find("\ndout1 = gpio gpio_it87 DOUT1\n"), std::string::npos) << mapping;
}

TEST_F(HostDiscovery, UnlabelledChannelsAreOfferedAndALimitTheDriverCannotCarryIsSaid) {
    fs::copy(fixtureTree("industrial"), root(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(root() / "etc/sensors.d");        // no labels but coretemp's own
    // Hwmon voltages are in millivolts, so this is the 4.383 V that the mapping and the log are
    // expected to cut to 4.080 V.
    writeFile(hwmon("hwmon2", "in1_max"), "4383\n"); // more than the +3.3V count can say
    std::string mapping = startingMapping(inventory(root()), roots(root()));
    for (const char* line :
         {"# fan_cpu = none      # no label or reading says which; one of these may be it:\n"
          "# fan_cpu = hwmon it8728-isa-0a40 fan1    # no label, reads 4500 rpm\n"
          "# fan_cpu = hwmon it8728-isa-0a40 fan2    # no label, reads 2700 rpm\n",
          "# temp_system = hwmon it8728-isa-0a40 temp1    # no label, reads 38.0 C\n",
          "v3_3 = hwmon it8728-isa-0a40 in1    # no label, reads 3.312 V\n"
          "#   its upper limit 4.383 V is beyond what the driver's value can carry: served as 4.080 V"})
        EXPECT_NE(mapping.find(line), std::string::npos) << line << "\n" << mapping;
    // The owner takes the mapping as written, and says the limit it cuts.
    std::vector<std::string> lines;
    Owner owner(ConfigFile::parse(mapping, "discovered"), recordingDevices(recordDir().string()),
                [&](const std::string& l) { lines.push_back(l); });
    // One line only: the unlabelled candidates are comments in the mapping and cause no message.
    // Asserted before lines[0] is read.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        lines[0],
        "v3_3 (+3.3V): the upper limit 4.383 V of it8728-isa-0a40/in1 is beyond what the driver's value "
        "can carry; served as 4.080 V");
}

TEST_F(HostDiscovery, TheLmSensorsFileNamesScalesAndHidesChannels) {
    std::string with = discoverText(fixtureTree("industrial"));
    fs::copy(fixtureTree("industrial"), root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(root() / "etc/sensors.d");
    std::string without = discoverText(root());
    // The file multiplies reading and limits by the same factor of 4: 2.994 becomes 11.976, 2.700
    // becomes 10.800 and 3.300 becomes 13.200. Without the file the next line shows the raw values
    // and no label.
    EXPECT_EQ(channelLine(with, "in2"), "in2 \"+12V\" 11.976 V min 10.800 max 13.200 (computed)");
    EXPECT_EQ(channelLine(without, "in2"), "in2 2.994 V min 2.700 max 3.300");
    EXPECT_EQ(channelLine(with, "in7"), "");
    // Shows that in7 does exist in the tree, so its absence above is the work of the configuration
    // file.
    EXPECT_EQ(channelLine(without, "in7"), "in7 3.312 V");
}

TEST_F(HostDiscovery, ShuffledHwmonNumbersGiveTheSameMapping) {
    fs::copy(fixtureTree("industrial"), root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path hwmon = root() / "sys/class/hwmon";
    // hwmon0 has to move away first, or the second rename would run into a name still in use.
    fs::rename(hwmon / "hwmon0", hwmon / "hwmon9");
    fs::rename(hwmon / "hwmon2", hwmon / "hwmon0");
    HostSettings original = roots(fixtureTree("industrial")), shuffled = roots(root());
    shuffled.roots.sys = original.roots.sys; // the same roots written, so that only the channels can differ
    shuffled.roots.etc = original.roots.etc;
    // inventory() reads the shuffled copy through its own roots; `shuffled` only supplies the
    // paths that are written into the mapping text.
    EXPECT_EQ(startingMapping(inventory(root()), shuffled),
              startingMapping(inventory(fixtureTree("industrial")), original));
}

TEST_F(HostDiscovery, ACaptureReplaysAsAFixture) {
    std::string error;
    // capture() is given only the sys tree, so the configuration and the GPIO list are copied
    // beside it before the replay.
    ASSERT_TRUE(capture(fixtureTree("industrial") / "sys", root() / "sys", error)) << error;
    fs::copy(fixtureTree("industrial") / "etc", root() / "etc", fs::copy_options::recursive);
    // GPIO chips are character devices, not sysfs: a capture has none of them.
    fs::copy(fixtureTree("industrial") / "gpio-chips", root() / "gpio-chips");
    std::string original = discoverText(fixtureTree("industrial"));
    std::string replayed = discoverText(root());
    // Only the hwmonN names may differ from a real sysfs; here they are the same folders.
    EXPECT_EQ(replayed, original);
    // A source folder that does not exist must be reported as a failure and not as an empty
    // capture.
    EXPECT_FALSE(capture(root() / "nothing", root() / "out", error));
}

} // namespace
} // namespace hwhost::testing
