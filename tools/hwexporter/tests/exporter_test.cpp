// The exporter in this process: its local mode against `hwsim serve` on a temporary machine, the
// cache in front of a slow or failing source, and what a probe target may be.
#include "exporter.h"
#include "local.h"
#include "probe.h"
#include "processes.h"

#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using namespace hwexporter;
using namespace hwexporter::testing;

// Each case puts one 32-bit value at one offset into an otherwise zero data area and cuts the area
// to size. A value next to the field must therefore read as 0.0, and an area that ends inside the
// field must give no ratio.
TEST(RebuildProgress, TenthsOfAPercentAtOffsetEight) {
    struct Case {
        std::size_t at;
        std::uint32_t value;
        std::size_t size;
        std::optional<double> ratio;
    } cases[] = {
        {8, 0, 84, 0.0},
        {8, 425, 84, 0.425},
        {8, 1000, 84, 1.0},
        {8, 1001, 84, std::nullopt},       // past 100 %: no progress
        {8, 0xFFFFFFFF, 84, std::nullopt}, // the controller knows none
        {4, 3, 84, 0.0},                   // the status and the sectors beside it are not taken
        {12, 500, 84, 0.0},
        {8, 425, 12, 0.425},
        {8, 425, 11, std::nullopt}, // a data area too short for the field
    };
    // The buffer is first made long enough for the whole value and cut afterwards, so the case of
    // size 11 can still write bytes 8 to 11 and then lose the last one. The value goes in lowest
    // byte first: 425 is 0x01A9 and becomes A9 01 00 00.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(std::max<std::size_t>(c.size, c.at + 4));
        for (std::size_t i = 0; i < 4; ++i) data[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        data.resize(c.size);
        // The ratio is compared exactly, not within a tolerance. 425 divided by 1000.0 rounds to
        // the same double as the literal 0.425, while a product with 0.001 may differ in the last
        // bit.
        EXPECT_EQ(rebuildProgress(data), c.ratio) << "at " << c.at << " value " << c.value << " size " << c.size;
    }
}

// The same six raw bytes are laid out differently from disk to disk, so the cases pin how the
// current, lowest and highest temperatures are told apart. Where the extra bytes make no plausible
// range, the current temperature must still come through without one.
TEST(SmartTemperature, RawValueAsSmartctlShowsIt) {
    struct Case {
        int id;
        std::uint64_t raw; // bytes 5 to 0
        std::optional<int> current, lowest, highest;
    } cases[] = {
        {194, 0x1F1F001F, 31, 31, 31},                         // 00 00 H L xx T, the 48-bit number 522125343
        {194, 0x000000000024, 36, std::nullopt, std::nullopt}, // the current temperature only
        {194, 0x002D0014001F, 31, 20, 45},                     // xx H xx L xx T
        {194, 0x0014002D001F, 31, 20, 45},                     // xx L xx H xx T
        {194, 0x0000002D141F, 31, 20, 45},                     // 00 00 00 H L T
        {194, 0x00072D14001F, 31, 20, 45},                     // over-temperature count 7 in bytes 5 and 4
        {194, 0x00000A14001F, 31, std::nullopt, std::nullopt}, // 20..10: no plausible range
        {194, 0x0000FFFB00FB, -5, -5, -1},                     // below zero, sign-extended
        {9, 0x1F1F001F, std::nullopt, std::nullopt, std::nullopt}, // power-on hours: no temperature
    };
    for (const Case& c : cases) {
        // raw[0] is the lowest byte of the number, which is where each of the layouts keeps the
        // current temperature. 0x002D0014001F becomes 1F 00 14 00 2D 00, that is 31 now, 20 lowest
        // and 45 highest.
        std::uint8_t raw[6];
        for (int i = 0; i < 6; ++i)
            raw[i] = static_cast<std::uint8_t>(c.raw >> (8 * i));
        auto t = smartTemperature(c.id, raw);
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " raw 0x" << std::hex << c.raw);
        // This has to be an ASSERT, because the lines below dereference both optionals. The
        // power-on hours case passes here with both sides empty and is then skipped, although its
        // raw bytes equal those of the first case.
        ASSERT_EQ(t.has_value(), c.current.has_value());
        if (!t) continue;
        EXPECT_EQ(t->current, *c.current);
        EXPECT_EQ(t->lowest, c.lowest);
        EXPECT_EQ(t->highest, c.highest);
    }
}

// Builds a complete reading of one gauge without labels. The refresh functions below assign it to
// their output, so it replaces whatever that held.
Families one(const std::string& name, double value) {
    Families f;
    FamilyWriter(f).gauge(name, "A test value.", {}, value);
    return f;
}

// With a maximum age of 0 the cache is stale at each kick, so only the 50 ms budget decides
// whether a scrape sees the new reading or the one before. An overdue reading keeps the old values
// and sets up to 0, unlike a failed one, which drops them.
TEST(SourceCache, SlowReadingServesTheLastGoodOneAndSaysItIsOverdue) {
    // The refresh runs on the source's own thread while the test changes these flags, hence the
    // atomics. They are declared before the source, so they are destroyed after it and the
    // captured references stay valid.
    std::atomic<int> calls{0};
    std::atomic<bool> hang{false}, release{false};
    Source s("slow", std::chrono::milliseconds(0), std::chrono::milliseconds(50), [&](Families& out) {
        ++calls;
        while (hang && !release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The value is the number of the reading, so the test can tell which reading a scrape was
        // served from.
        out = one("value", calls);
        return true;
    });
    // Kick and collect in the order a scrape uses: the reading is started first, then waited for
    // until the budget has passed.
    auto collect = [&] {
        s.kick();
        return encode(s.collect(Source::Clock::now() + s.budget()));
    };
    std::string first = collect();
    EXPECT_EQ(sample(first, "value"), 1);
    EXPECT_EQ(sample(first, "hwexporter_source_up{source=\"slow\"}"), 1);

    hang = true;
    // The second reading starts and hangs here, so the wait runs into its 50 ms deadline and the
    // value is still the 1 of the first reading, not 2.
    std::string stalled = collect();
    EXPECT_EQ(sample(stalled, "value"), 1) << "the last good reading stays";
    EXPECT_EQ(sample(stalled, "hwexporter_source_up{source=\"slow\"}"), 0);
    // While the reading hangs, further scrapes start no second one.
    collect();
    // Three scrapes, two readings: the third kick found the second reading still under way.
    EXPECT_EQ(calls, 2);
    // The checks above are EXPECTs, which do not leave the test, so this line is reached even when
    // one fails and the hanging refresh can end.
    release = true;
    // The released reading needs a moment to finish, and a single scrape could still miss it
    // within 50 ms, so scrapes are repeated for up to 5 seconds until one finds the source up.
    ASSERT_TRUE(waitFor([&] { return sample(collect(), "hwexporter_source_up{source=\"slow\"}") == 1; }, 5000));
}

// The refresh fills its output before it returns false, so the test also shows that half-made
// families of a failed reading are not served. The long budget lets the scrape wait for the
// failure itself instead of overtaking it.
TEST(SourceCache, FailedReadingDropsTheValues) {
    std::atomic<bool> fail{false};
    Source s("flaky", std::chrono::milliseconds(0), std::chrono::milliseconds(2000), [&](Families& out) {
        out = one("value", 7);
        return !fail;
    });
    auto collect = [&] {
        s.kick();
        return encode(s.collect(Source::Clock::now() + s.budget()));
    };
    EXPECT_EQ(sample(collect(), "value"), 7);
    fail = true;
    std::string after = collect();
    // The series has to be absent, not 0: a consumer could not tell a 0 from a measured value.
    EXPECT_FALSE(sample(after, "value"));
    EXPECT_EQ(sample(after, "hwexporter_source_up{source=\"flaky\"}"), 0);
    // The time of the last success survives the failure. The bound of 1.7e9 holds for a wall clock
    // in seconds since 1970, but not for a steady clock or a value left at 0.
    EXPECT_GT(valueOf(after, "hwexporter_source_last_success_timestamp_seconds{source=\"flaky\"}"), 1.7e9);
}

// Runs a simulator process on a temporary machine and an exporter in the test process that reads
// it. A test changes the hardware through hwsim() and looks at the text of the next scrape.
class LocalMode : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<Process>(std::vector<std::string>{HWSIM_EXE, "--machine", machine_.dir().string(), "serve"});
        // The socket file shows that the simulator is ready. The exporter is created after it, so
        // the first scrape does not race the start. If the wait fails, the test body is skipped
        // but TearDown still runs.
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(machine_.dir() / "hwsim.sock"); }, 10000));
        Options o;
        o.boardMaxAge = o.smartMaxAge = std::chrono::milliseconds(0); // every scrape reads afresh
        // A budget far above what a simulated reading takes, so a busy test machine does not turn
        // a fresh reading into an overdue one.
        o.budget = std::chrono::milliseconds(5000);
        exporter_ = std::make_unique<Exporter>(o);
    }
    void TearDown() override {
        // The exporter goes first, while the simulator still answers, so no source is left reading
        // from a board that has just stopped.
        exporter_.reset();
        // Stopping goes through hwsim(), which fails the test on a nonzero exit code. A test that
        // ends the simulator itself therefore has to start another one before it returns.
        hwsim("stop");
    }
    // The arguments reach the shell as they are, so a caller with JSON or blanks inside one
    // argument brings its own single quotes. The exit code is checked with EXPECT, as ASSERT
    // cannot be used in a function that returns a value.
    std::string hwsim(const std::string& args) {
        int code = 0;
        std::string out = run(std::string(HWSIM_EXE) + " --machine '" + machine_.dir().string() + "' " + args, &code);
        EXPECT_EQ(code, 0) << args << ": " << out;
        return out;
    }
    // Builds the label part of a series in the exporter's own label order, since the tests look
    // series up as text: item(2, "+12V") gives {chip="hwsentry",item="2",sensor="+12V"}.
    static std::string item(int n, const char* sensor) {
        return "{chip=\"hwsentry\",item=\"" + std::to_string(n) + "\",sensor=\"" + sensor + "\"}";
    }

    // Members are destroyed in reverse order, so the machine's folder outlives both the simulator
    // and the exporter that use it.
    platform::testing::TempMachine machine_;
    std::unique_ptr<Process> sim_;
    std::unique_ptr<Exporter> exporter_;
};

// Three scrapes follow one voltage down and up again: the reading follows at once in both
// directions, while the error flag stays set after the voltage is back.
TEST_F(LocalMode, LowVoltageShowsWithItsLimitsAndLatchesItsError) {
    std::string healthy = exporter_->scrape();
    EXPECT_NEAR(valueOf(healthy, "sysmon_voltage_volts" + item(2, "+12V")), 12.0, 0.1);
    EXPECT_EQ(sample(healthy, "sysmon_item_error" + item(2, "+12V")), 0);

    hwsim("set 12v 10.2");
    std::string low = exporter_->scrape();
    EXPECT_NEAR(valueOf(low, "sysmon_voltage_volts" + item(2, "+12V")), 10.2, 0.1);
    EXPECT_NEAR(valueOf(low, "sysmon_voltage_min_volts" + item(2, "+12V")), 10.822, 0.001);
    EXPECT_NEAR(valueOf(low, "sysmon_voltage_max_volts" + item(2, "+12V")), 13.193, 0.001);
    // 10.2 V lies below the minimum of 10.822 V, which sets the error of item 2. Item 1 is checked
    // next to it to show that the flag belongs to one item and not to the whole chip.
    EXPECT_EQ(sample(low, "sysmon_item_error" + item(2, "+12V")), 1);
    EXPECT_EQ(sample(low, "sysmon_item_error" + item(1, "+5.0V")), 0);

    hwsim("set 12v 12");
    std::string back = exporter_->scrape();
    EXPECT_NEAR(valueOf(back, "sysmon_voltage_volts" + item(2, "+12V")), 12.0, 0.1);
    EXPECT_EQ(sample(back, "sysmon_item_error" + item(2, "+12V")), 1) << "latched until the monitor's Reset";
}

// A stopped fan has to appear as a series with the value 0, since a missing one would look like a
// fan that is not there. Its minimum above 0 is what turns the 0 into an error.
TEST_F(LocalMode, FansOutputsAndWatchdog) {
    hwsim("set fan-cpu 0");
    // The position in the array is the number of the output: the second entry is true, so DOUT1
    // reads 1 and DOUT0 reads 0.
    hwsim("patch '{\"outputs\":[false,true,false,false],\"ras_led\":true}'");
    std::string text = exporter_->scrape();
    EXPECT_EQ(sample(text, "sysmon_fan_speed_rpm" + item(6, "CPU Fan")), 0);
    EXPECT_GT(valueOf(text, "sysmon_fan_speed_min_rpm" + item(6, "CPU Fan")), 0);
    EXPECT_EQ(sample(text, "sysmon_item_error" + item(6, "CPU Fan")), 1);
    EXPECT_EQ(sample(text, "sysmon_digital_output{chip=\"hwsentry\",output=\"DOUT1\"}"), 1);
    EXPECT_EQ(sample(text, "sysmon_digital_output{chip=\"hwsentry\",output=\"DOUT0\"}"), 0);
    EXPECT_EQ(sample(text, "sysmon_led_on{chip=\"hwsentry\"}"), 1);
    EXPECT_EQ(sample(text, "sysmon_watchdog_running{chip=\"hwsentry\"}"), 0);
}

// One name per item: the exporter's sensor label is the name `hwsim show` gives the item.
TEST_F(LocalMode, ItemNamesAreTheSimulatorsNames) {
    std::string text = exporter_->scrape();
    auto board = nlohmann::json::parse(hwsim("show --json"));
    // The count is asserted first, as an empty list would let the loop below pass without checking
    // a name.
    ASSERT_EQ(board["readings"].size(), 10u);
    for (const auto& r : board["readings"]) {
        int n = r["item"];
        // This asks whether the series exists, whatever its value: an error flag of 0 counts as
        // found.
        EXPECT_TRUE(sample(text, "sysmon_item_error" + item(n, r["name"].get<std::string>().c_str())))
            << r.dump();
    }
    // Two names are also written out here, because the loop compares the simulator with the
    // exporter and would not notice if both changed a name together.
    EXPECT_TRUE(sample(text, "sysmon_item_error" + item(1, "+5.0V")));
    EXPECT_TRUE(sample(text, "sysmon_item_error" + item(7, "Power Fan")));
}

// The mirror and SMART are changed together and read in one scrape. The serial is taken from a
// scrape made while the slave disk still answers, to compare with the label after it broke.
TEST_F(LocalMode, DegradedMirrorAndFailingAttribute) {
    std::string before = exporter_->scrape();
    // The text stops right after the opening quote of the serial, so it serves both to find the
    // series and, with a serial and a state appended, to name it in full.
    const std::string slave = "sysmon_mirror_disk_state{array=\"dualsafe\",disk=\"1\",slot=\"slave\",serial=\"";
    auto at = before.find(slave);
    ASSERT_NE(at, std::string::npos) << before;
    // Cuts out what stands between the end of the prefix and the next quote; the length is the
    // position of that quote less the start of the serial.
    std::string serial = before.substr(at + slave.size(), before.find('"', at + slave.size()) - at - slave.size());
    ASSERT_FALSE(serial.empty());

    hwsim("mirror --status reduced --slave broken");
    hwsim("attr 0 5 --value 4");
    std::string text = exporter_->scrape();
    // The array has one series per state, 1 for the current one and 0 for another, so a change
    // must move the 1 and not merely add a series.
    EXPECT_EQ(sample(text, "sysmon_mirror_array_state{array=\"dualsafe\",state=\"reduced\"}"), 1);
    EXPECT_EQ(sample(text, "sysmon_mirror_array_state{array=\"dualsafe\",state=\"good\"}"), 0);
    // A broken disk answers no IDENTIFY: it keeps the serial it had, so its series stays one series.
    EXPECT_EQ(sample(text, slave + serial + "\",state=\"broken\"}"), 1);
    // Disk 0's identity labels as the exporter writes them: {disk="0",serial="...",model="..."}.
    const std::string exceeded = "sysmon_smart_threshold_exceeded";
    auto at0 = text.find(exceeded + "{disk=\"0\"");
    ASSERT_NE(at0, std::string::npos) << text;
    // The cut ends before the closing brace, so the same labels can be closed as they are or carry
    // on with the id and name of an attribute.
    std::string disk = text.substr(at0 + exceeded.size(), text.find('}', at0) - at0 - exceeded.size());
    EXPECT_EQ(sample(text, exceeded + disk + "}"), 1);
    std::string reallocated = disk + ",id=\"5\",attribute=\"Reallocated_Sector_Ct\"}";
    EXPECT_EQ(sample(text, "sysmon_smart_attribute_value" + reallocated), 4);
    // The value of 4 must lie below the disk's own threshold, otherwise the exceeded flag checked
    // above would have no cause.
    EXPECT_GT(valueOf(text, "sysmon_smart_attribute_threshold" + reallocated), 4);
}

// The raw number is 0x1F1F001F, whose bytes give 31 for the current, lowest and highest
// temperature. The raw series has to keep the whole number beside the decoded ones.
TEST_F(LocalMode, TemperatureAttributeDecodedBesideItsRawValue) {
    hwsim("attr 0 194 --raw 522125343");
    std::string text = exporter_->scrape();
    auto at = text.find("sysmon_smart_temperature_celsius{disk=\"0\"");
    ASSERT_NE(at, std::string::npos) << text;
    // The metric name is 32 characters long, so the labels start at its opening brace. The length
    // takes one more than the distance to the closing brace, which keeps that brace in the text.
    std::string labels = text.substr(at + 32, text.find('}', at) - at - 31);
    EXPECT_NE(labels.find(",id=\"194\",attribute=\"Temperature_Celsius\"}"), std::string::npos) << labels;
    // The text must carry all nine digits: with six significant ones the number would read back as
    // 522125000.
    EXPECT_EQ(sample(text, "sysmon_smart_attribute_raw" + labels), 522125343);
    EXPECT_EQ(sample(text, "sysmon_smart_temperature_celsius" + labels), 31);
    EXPECT_EQ(sample(text, "sysmon_smart_temperature_lowest_celsius" + labels), 31);
    EXPECT_EQ(sample(text, "sysmon_smart_temperature_highest_celsius" + labels), 31);
}

// The progress series comes and goes with the state of the array: absent while good, present
// during a rebuild, and still there with 1 at 100 % until the state changes.
TEST_F(LocalMode, RebuildProgressOnlyWhileTheArrayRebuilds) {
    const std::string progress = "sysmon_mirror_rebuild_progress_ratio{array=\"dualsafe\"}";
    EXPECT_FALSE(sample(exporter_->scrape(), progress)) << "a good array has no rebuild";
    hwsim("mirror --status rebuilding --active 0 --slave good --progress 42.5");
    std::string text = exporter_->scrape();
    EXPECT_EQ(sample(text, "sysmon_mirror_array_state{array=\"dualsafe\",state=\"rebuilding\"}"), 1);
    EXPECT_NEAR(valueOf(text, progress), 0.425, 1e-9);
    hwsim("mirror --progress 100");
    EXPECT_EQ(sample(exporter_->scrape(), progress), 1);
    hwsim("mirror --status good");
    EXPECT_FALSE(sample(exporter_->scrape(), progress));
}

// The scrape of a sleeping disk has to serve the attribute values read before, and the simulator
// itself is asked afterwards whether the disk was left asleep.
TEST_F(LocalMode, SleepingDiskIsNotWokenForSmart) {
    std::string awake = exporter_->scrape();
    auto at = awake.find("sysmon_smart_disk_standby{disk=\"0\"");
    ASSERT_NE(at, std::string::npos) << awake;
    // The closing brace is included, so the text is a complete series name and can be looked up
    // again in the later scrapes.
    std::string series = awake.substr(at, awake.find('}', at) + 1 - at);
    EXPECT_EQ(sample(awake, series), 0);

    hwsim("disk 0 --standby on");
    hwsim("attr 0 5 --value 4"); // changes nobody reads while the disk sleeps
    std::string asleep = exporter_->scrape();
    EXPECT_EQ(sample(asleep, series), 1);
    EXPECT_NE(asleep.find("sysmon_smart_attribute_value{disk=\"0\""), std::string::npos) << "the last values stand";
    EXPECT_NE(hwsim("show").find("standby"), std::string::npos) << "the disk still sleeps";

    hwsim("disk 0 --standby off");
    std::string woken = exporter_->scrape();
    EXPECT_EQ(sample(woken, series), 0);
    // The change made during sleep shows up with the first scrape after waking. The line break in
    // the pattern keeps a value such as 45 from passing for 4.
    EXPECT_NE(woken.find(",id=\"5\",attribute=\"Reallocated_Sector_Ct\"} 4\n"), std::string::npos);
}

// Records are counted per code, and those of another source in the same log must be left out even
// when their id is the same.
TEST_F(LocalMode, EventLogRecordsCountedByCode) {
    HANDLE log = RegisterEventSourceA(nullptr, "System Monitor");
    ASSERT_NE(log, nullptr);
    LPCSTR strings[] = {"System Error"};
    // The code label carries the low part of the id, so 0xC0000002 is counted as 0x002. The third
    // id names the same item 2 with another action, which has to give a series of its own.
    for (DWORD id : {0xC0000002u, 0xC0000002u, 0xC0000102u})
        ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, id, nullptr, 1, 0, strings, nullptr);
    HANDLE other = RegisterEventSourceA(nullptr, "Another Program");
    ReportEventA(other, EVENTLOG_ERROR_TYPE, 0, 0xC0000002u, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(other);

    // Three records with id 0xC0000002 are in the log by now, but one came from the other source,
    // so 2 is expected.
    std::string text = exporter_->scrape();
    EXPECT_EQ(
        sample(text,
               "sysmon_eventlog_records_total{code=\"0x002\",item=\"2\",sensor=\"+12V\",action=\"error\"}"),
        2);
    EXPECT_EQ(
        sample(text,
               "sysmon_eventlog_records_total{code=\"0x102\",item=\"2\",sensor=\"+12V\",action=\"led\"}"),
        1);
    // Only the records added since are read again, and they add up.
    ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, 0xC0000002u, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
    // One new record takes the count from 2 to 3. Reading the whole log again on top of the old
    // count would give 5.
    EXPECT_EQ(
        sample(exporter_->scrape(),
               "sysmon_eventlog_records_total{code=\"0x002\",item=\"2\",sensor=\"+12V\",action=\"error\"}"),
        3);
}

// The board goes away once by an orderly stop and once by a kill that leaves the simulator no
// chance to tidy up. Each round ends with a new simulator, which the next round and TearDown rely
// on.
TEST_F(LocalMode, BoardThatStopsAnsweringDropsItsValuesAndSaysSo) {
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "stopped");
        std::string before = exporter_->scrape();
        ASSERT_EQ(sample(before, "hwexporter_source_up{source=\"board\"}"), 1);
        ASSERT_EQ(sample(before, "sysmon_mirror_present{array=\"dualsafe\"}"), 1);
        if (kill)
            ::kill(sim_->pid(), SIGKILL);
        else
            hwsim("stop");
        // The process must be gone before the scrape, or a last answer from it could still be
        // taken for a live board.
        ASSERT_TRUE(sim_->exited(5000));
        std::string text = exporter_->scrape();
        EXPECT_EQ(sample(text, "hwexporter_source_up{source=\"board\"}"), 0);
        EXPECT_EQ(text.find("sysmon_voltage_volts{"), std::string::npos);
        // The mirror could not be read: down, not "no mirror here", which would keep its alert quiet.
        EXPECT_EQ(sample(text, "hwexporter_source_up{source=\"mirror\"}"), 0);
        EXPECT_FALSE(sample(text, "sysmon_mirror_present{array=\"dualsafe\"}")) << text;
        EXPECT_EQ(sample(text, "hwexporter_source_up{source=\"eventlog\"}"), 1) << "the other sources go on";
        // An exporter started while the board is away says the same.
        Options o;
        o.boardMaxAge = std::chrono::milliseconds(0);
        // The new exporter has no earlier reading to fall back on, so this covers the first
        // contact failing, where the long-running one above covers a lost connection.
        std::string fresh = Exporter(o).scrape();
        EXPECT_EQ(sample(fresh, "hwexporter_source_up{source=\"mirror\"}"), 0);
        EXPECT_FALSE(sample(fresh, "sysmon_mirror_present{array=\"dualsafe\"}")) << fresh;
        // Back again: the exporter opens the driver afresh.
        std::filesystem::remove(machine_.dir() / "hwsim.sock");
        // The socket file is removed first because a killed process cannot do it. Removing a file
        // that is already gone is no error, so both rounds share the line.
        sim_ = std::make_unique<Process>(
            std::vector<std::string>{HWSIM_EXE, "--machine", machine_.dir().string(), "serve"});
        // The sources are read separately and may recover in different scrapes, so each is waited
        // for on its own. The next round asserts both at once.
        ASSERT_TRUE(waitFor(
            [&] { return sample(exporter_->scrape(), "hwexporter_source_up{source=\"board\"}") == 1; },
            10000));
        ASSERT_TRUE(waitFor(
            [&] { return sample(exporter_->scrape(), "hwexporter_source_up{source=\"mirror\"}") == 1; },
            10000));
    }
}

TEST_F(LocalMode, PromtoolAcceptsTheOutput) {
    if (run("command -v promtool").empty()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    hwsim("set 12v 10.2");
    // A rebuild is set up so that the progress family, absent for a good array, is part of what
    // promtool checks.
    hwsim("mirror --status rebuilding --progress 12.5");
    auto file = machine_.dir() / "metrics.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    std::string text = exporter_->scrape();
    EXPECT_TRUE(sample(text, "sysmon_mirror_rebuild_progress_ratio{array=\"dualsafe\"}"));
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing writes out what is still buffered; promtool opens the file by itself right after.
    std::fclose(f);
    int code = 0;
    std::string out = run("promtool check metrics < '" + file.string() + "'", &code);
    EXPECT_EQ(code, 0) << out;
}

// The alert rules of docs/metrics.md as written there: promtool accepts them, and the rebuild alert
// fires on a rebuild that stands still, not on one that moves, has finished or has only just begun.
TEST(DocumentedAlerts, RebuildStalledFiresOnlyOnARebuildThatStandsStill) {
    if (run("command -v promtool").empty()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    std::ifstream doc(METRICS_DOC);
    std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    // A missing heading makes the inner search return npos, and a search from there finds nothing
    // either, so the check below also catches a document without the section or one that could not
    // be read.
    auto begin = text.find("```yaml\n", text.find("## Alerts"));
    ASSERT_NE(begin, std::string::npos) << "no alert rules in " << METRICS_DOC;
    // Steps over the opening fence, eight characters with its line break, so the rules file starts
    // with plain YAML.
    begin += 8;
    platform::testing::TempMachine dir;
    std::ofstream(dir.dir() / "rules.yml") << text.substr(begin, text.find("```", begin) - begin);
    // A value such as 0.4x60 is one sample followed by 60 repeats, a minute apart. At 45 minutes
    // "stalled" has stood at 0.4 for 43 minutes and "fresh", which starts at minute 15, for 30;
    // the alert is expected for the first alone. At 20 minutes "stalled" has stood for 18, which
    // is not yet enough.
    std::ofstream(dir.dir() / "test.yml") << R"(rule_files: [rules.yml]
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      - series: 'sysmon_mirror_rebuild_progress_ratio{array="dualsafe",instance="stalled"}'
        values: '0.1 0.2 0.4x60'
      - series: 'sysmon_mirror_rebuild_progress_ratio{array="dualsafe",instance="moving"}'
        values: '0+0.01x60'
      - series: 'sysmon_mirror_rebuild_progress_ratio{array="dualsafe",instance="fresh"}'
        values: '_x15 0.3x60'
      - series: 'sysmon_mirror_rebuild_progress_ratio{array="dualsafe",instance="done"}'
        values: '0.9 1x60'
    alert_rule_test:
      - eval_time: 20m
        alertname: MirrorRebuildStalled
        exp_alerts: []
      - eval_time: 45m
        alertname: MirrorRebuildStalled
        exp_alerts:
          - exp_labels: {array: dualsafe, instance: stalled}
            exp_annotations: {summary: "the mirror of stalled stands at 40%"}
)";
    int code = 0;
    // The command changes into the folder because test.yml names rules.yml by a relative path. The
    // rules are checked alone first, so a syntax error is told apart from an alert that fires
    // wrongly.
    std::string out = run("cd '" + dir.dir().string() + "' && promtool check rules rules.yml", &code);
    EXPECT_EQ(code, 0) << out;
    out = run("cd '" + dir.dir().string() + "' && promtool test rules test.yml", &code);
    EXPECT_EQ(code, 0) << out;
}

TEST(Routes, UnknownPathsAndBadTargetsAreRefused) {
    Options o;
    // Without local mode there are no metrics of this machine to serve, so /metrics must answer
    // 404 like an unknown path, while /probe stays available.
    o.local = false;
    Exporter e(o);
    EXPECT_EQ(e.handle({"/nothing", {}, 0}).status, 404);
    EXPECT_EQ(e.handle({"/metrics", {}, 0}).status, 404);
    EXPECT_EQ(e.handle({"/probe", {}, 0}).status, 400);
    EXPECT_EQ(e.handle({"/probe", {{"target", "no-port"}}, 0}).status, 400);
    // Nobody answers on this port: the probe ends within its budget and says so.
    Response r = e.handle({"/probe", {{"target", "127.0.0.1:" + std::to_string(freePort(SOCK_DGRAM))}}, 1.0});
    // An unreachable target is a result, not an HTTP error: Prometheus discards the body of a
    // reply other than 200, and sysmon_probe_success 0 would be lost with it.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(sample(r.body, "sysmon_probe_success"), 0);
    EXPECT_EQ(r.body.find("sysmon_voltage_volts"), std::string::npos);
}

} // namespace
