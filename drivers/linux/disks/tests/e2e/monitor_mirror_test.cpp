// The real monitor watching an md mirror of a fixture host: the owner hwhost serves the machine's
// devices from the sysfs tree (no device is opened: its device calls are recorded), hwwatch runs in
// its own process, and the test looks at both only as a person would, through automation and the
// event log, while it rewrites the array's sysfs files.
#include "monitor_processes.h"
#include "sysfs_tree.h"

#include <algorithm>

namespace hostdisks::testing {
namespace {

using monitor_e2e::Process;
using monitor_e2e::Result;

// The single quotes belong to the value: it is pasted into a uictl command line, where the title
// contains blanks.
constexpr const char* kAdmin = "'System Monitor Administrator'";
// Control ids in the monitor's window: the first four are read as text, the last two are checked
// for being enabled.
constexpr int kMirrorSystem = 1060, kMaster = 1061, kSlave = 1062, kActive = 1063, kMrview = 6, kBuzzerOff = 3;

class MirrorEndToEnd : public monitor_e2e::MonitorProcessTest {
protected:
    MirrorEndToEnd() { tree.addMirrorDisks(); }

    std::unique_ptr<Process> startAll() {
        machine_.writeSettings(platform::MachineSettings::defaultText() + "ui.backend = headless\ndevice.* = linux\n");
        const auto config = machine_.dir() / "hwhost.conf";
        SysfsTree::write(config, "[host]\nsysfs = " + tree.sys().string() + "\ndev = " + tree.roots().dev.string() +
                                     "\ndevices = record " + (machine_.dir() / "record").string() + "\n");
        // No item of the driver is mapped: the disks are served as found, on purpose.
        owner_ = std::make_unique<Process>(
            machine_.dir(),
            std::vector<std::string>{HWHOST, "serve", "--allow-empty", "--config", config.string()});
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(machine_.dir() / "hwhost.sock"); }, 10000));
        auto monitor = std::make_unique<Process>(machine_.dir(), std::vector<std::string>{HWWATCH, "administrator"});
        EXPECT_TRUE(waitFor([&] { return !trayIcon(*monitor).is_null(); }, 20000));
        EXPECT_EQ(uictl(*monitor, "tray-dblclick").code, 0);
        return monitor;
    }
    bool enabled(const Process& monitor, int id) {
        Result r = uictl(monitor, std::string("get --window ") + kAdmin + " --id " + std::to_string(id));
        return r.code == 0 && r.reply["window"]["enabled"].get<bool>();
    }
    long mirrorRecords() {
        auto log = records();
        return std::count_if(log.begin(), log.end(), [](const platform::EventRecord& r) { return (r.eventId & 0xFFFFu) == 16; });
    }
    // The panel as a person reads it: array, master, slave, active disk.
    std::vector<std::string> panel(const Process& m) {
        return {field(m, kMirrorSystem), field(m, kMaster), field(m, kSlave), field(m, kActive)};
    }
    bool showsPanel(const Process& m, std::vector<std::string> expected) {
        return waitFor([&] { return panel(m) == expected; }, 30000);
    }

    SysfsTree tree;

private:
    // Declared after the tree and so destroyed before it: the owner goes while the files it serves
    // still exist.
    std::unique_ptr<Process> owner_;
};

// In these tests slot 0 is shown as the master and slot 1 as the slave.
MemberSpec inSync(const char* dev, const char* slot) { return {dev, "in_sync", slot}; }

TEST_F(MirrorEndToEnd, CleanThenDegradedRaisesTheMirrorErrorOnce) {
    tree.setArray("md0", {.members = {inSync("sda1", "0"), inSync("sdb1", "1")}});
    auto monitor = startAll();
    ASSERT_TRUE(showsPanel(*monitor, {"Good", "Good", "Good", "Both"})) << panel(*monitor)[0];
    EXPECT_FALSE(enabled(*monitor, kMrview));
    EXPECT_FALSE(enabled(*monitor, kBuzzerOff));
    EXPECT_EQ(mirrorRecords(), 0);

    // The slave disk fails during the run.
    tree.setArray("md0", {.degraded = "1", .members = {inSync("sda1", "0"), {"sdb1", "faulty", "none"}}});
    // The faulty member has lost its slot but is still listed, so the slave reads "Broken" and not
    // "No Device".
    ASSERT_TRUE(showsPanel(*monitor, {"Reduced", "Good", "Broken", "Master"})) << panel(*monitor)[0];
    EXPECT_FALSE(enabled(*monitor, kMrview));
    EXPECT_TRUE(enabled(*monitor, kBuzzerOff));
    // Waits for the first record before the pause below, so the pause can only reveal a second
    // one.
    ASSERT_TRUE(waitFor([&] { return mirrorRecords() == 1; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // three more passes, still not good
    EXPECT_EQ(mirrorRecords(), 1) << "the error is written once, not in every pass";
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-error");

    // A new disk is added and rebuilt: both disks good, the viewer offered.
    const std::uint64_t size = ArraySpec{}.sectors;
    // degraded stays "1" during the rebuild; the recover action is what turns "Reduced" into
    // "ReBuild". Progress and the member's own position both stand at a third of the size.
    tree.setArray("md0", {.degraded = "1", .syncAction = "recover",
                          .syncCompleted = std::to_string(size / 3) + " / " + std::to_string(size),
                          .members = {inSync("sda1", "0"), {"sdb1", "spare", "1", std::to_string(size / 3)}}});
    // The slave already reads "Good" as a spare with a slot, but the active disk stays "Master"
    // until sdb1 is in sync.
    ASSERT_TRUE(showsPanel(*monitor, {"ReBuild", "Good", "Good", "Master"})) << panel(*monitor)[0];
    EXPECT_TRUE(waitFor([&] { return enabled(*monitor, kMrview); }, 15000));

    tree.setArray("md0", {.members = {inSync("sda1", "0"), inSync("sdb1", "1")}});
    ASSERT_TRUE(showsPanel(*monitor, {"Good", "Good", "Good", "Both"}));
    EXPECT_TRUE(waitFor([&] { return !enabled(*monitor, kMrview); }, 15000));
    // Neither the rebuild nor the return to good adds a record.
    EXPECT_EQ(mirrorRecords(), 1);
}

TEST_F(MirrorEndToEnd, AnArrayDegradedBeforeTheMonitorStartsRaisesTheError) {
    // Slot 0 has no member at all, so the master reads "No Device" and the slave alone is active.
    // The monitor gets no good state to compare with and must raise the error from its first look.
    tree.setArray("md0", {.degraded = "1", .members = {inSync("sdb1", "1")}});
    auto monitor = startAll();
    ASSERT_TRUE(showsPanel(*monitor, {"Reduced", "No Device", "Good", "Slave"})) << panel(*monitor)[0];
    ASSERT_TRUE(waitFor([&] { return mirrorRecords() == 1; }, 20000));
    EXPECT_EQ(trayIcon(*monitor)["icon"], "hwwatch-error");
}

TEST_F(MirrorEndToEnd, EveryOtherRowOfTheMappingShowsItsTexts) {
    // Starting from "Both" proves that the first row really changes the active disk to "Master".
    tree.setArray("md0", {.members = {inSync("sda1", "0"), inSync("sdb1", "1")}});
    auto monitor = startAll();
    ASSERT_TRUE(showsPanel(*monitor, {"Good", "Good", "Good", "Both"}));
    // The rows run in order on one monitor and build on each other: "inactive" and "clear" have no
    // disk in use and expect the "Master" left by the rows before them, so moving a row can change
    // what it should show. The viewer is offered for "ReBuild" and "Error", and not for "Dead" or
    // "Un Config".
    struct {
        const char* row;
        ArraySpec array;
        std::vector<std::string> panel;  // the active disk keeps its last text when none is in use
        bool mrview;
    } rows[] = {
        {"a spare being added",
         {.degraded = "1", .syncAction = "recover", .syncCompleted = "delayed",
          .members = {inSync("sda1", "0"), {"sdb1", "spare", "none"}}},
         {"ReBuild", "Good", "Good", "Master"}, true},
        {"resync interrupted", {.arrayState = "active", .resyncStart = "1000", .members = {inSync("sda1", "0"), inSync("sdb1", "1")}},
         {"ReBuild", "Good", "Good", "Master"}, true},
        {"inactive", {.arrayState = "inactive", .syncAction = "", .members = {{"sda1", "spare", "none"}}},
         {"Dead", "Good", "No Device", "Master"}, false},
        {"clear", {.level = "", .arrayState = "clear", .members = {}}, {"Un Config", "No Device", "No Device", "Master"}, false},
        {"unexpected text", {.arrayState = "exploded", .members = {inSync("sda1", "0"), inSync("sdb1", "1")}},
         {"Error", "Good", "Good", "Master"}, true},
    };
    for (auto& r : rows) {
        tree.setArray("md0", r.array);
        EXPECT_TRUE(showsPanel(*monitor, r.panel)) << r.row << ": " << panel(*monitor)[0] << ", " << panel(*monitor)[1]
                                                   << ", " << panel(*monitor)[2] << ", " << panel(*monitor)[3];
        // The button is polled separately because matching texts do not prove that its state has
        // been updated too.
        EXPECT_TRUE(waitFor([&] { return enabled(*monitor, kMrview) == r.mrview; }, 15000)) << r.row;
    }
}

} // namespace
} // namespace hostdisks::testing
