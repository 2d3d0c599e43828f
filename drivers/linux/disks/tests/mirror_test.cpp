// An md RAID1 array as the mirror controller, read by hwdev's controller channel as the monitor
// reads it. Every row of the mapping table of docs/linux.md is one fixture tree here.
#include "disks_fixture.h"
#include "requests.h"

#include "diskhealth.h"
#include "hwdev.h"

namespace hostdisks::testing {
namespace {

// Each fixture array is written to sysfs, served by HostDisks through the device provider, and
// read back with CQMX_SmiIoctl, so a check covers the whole path from md's text files to the
// controller's numeric codes. seen() opens the controller, collects one snapshot and closes it
// again; the table test compares that snapshot with the expected row. The other tests cover a
// vanished or absent array, the choice among several arrays, and how SMART, standby and access
// requests reach the member disks. The disks must exist in the tree before start(), which the
// constructor sees to.
class Mirror : public HostDisksTest {
protected:
    Mirror() { tree.addMirrorDisks(); }

    struct Seen {
        int status = -1, type0 = -1, state0 = -1, type1 = -1, state1 = -1, active = -1;
        long progress = -2; // the array status's rebuild progress as sent, -1 for none (FFFFFFFFh)
    };
    // hwdev has no call for the progress: the exporter's own request for the array status.
    static long progressOnTheWire(CQMX_SmiIoctl& smi) {
        // The same buffer carries the request out and the answer back. The call needs the open
        // m_hScsiPort, so it must run between GetSmiDrvHandle and CloseSmiDrvHandle.
        board::Bytes buf = board::miniportRequestBytes(0x03, 0, 84);
        DWORD got = 0;
        if (!DeviceIoControl(smi.m_hScsiPort, board::kIoctlScsiMiniport, buf.data(), static_cast<DWORD>(buf.size()),
                             buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return -2;
        // The answer starts with the 28-byte SRB_IO_CONTROL header, and the progress lies 8 bytes
        // into the data after it.
        std::uint32_t v = board::getU32(buf, 28 + 8);
        // The marker is translated explicitly because FFFFFFFFh in a 64-bit long would be
        // 4294967295, not -1. A failed call gives -2, so it cannot pass for "no rebuild".
        return v == board::kNoRebuildProgress ? -1 : static_cast<long>(v);
    }
    Seen seen() {
        Seen s;
        CQMX_SmiIoctl smi;
        // GetSmiDrvHandle returns 0 on success, while the calls below return 1. If the open fails,
        // the snapshot keeps its -1 defaults, which match no expected status.
        if (smi.GetSmiDrvHandle() != 0) return s;
        EXPECT_EQ(smi.GetSmiAryStatus(&s.status), 1);
        EXPECT_EQ(smi.GetSmiDevStatus(0, &s.type0, &s.state0), 1);
        EXPECT_EQ(smi.GetSmiDevStatus(1, &s.type1, &s.state1), 1);
        // The result is not checked, since some rows have no active disk at all.
        smi.GetSmiActiveDrive(&s.active);
        s.progress = progressOnTheWire(smi);
        smi.CloseSmiDrvHandle();
        return s;
    }
};

MemberSpec inSync(const char* dev, const char* slot) { return {dev, "in_sync", slot}; }

struct Row {
    const char* name;
    ArraySpec array;
    // In the rows below status 0 is good, 2 clear, 3 rebuilding, 4 degraded, 5 no usable array and
    // 6 a text that is not understood. An absent drive has type 255 and state 1, a faulty one
    // state 2.
    int status, type0, state0, type1, state1, active;
    long permille;  // -1: no rebuild progress
};

std::vector<Row> rows() {
    const std::uint64_t size = ArraySpec{}.sectors;
    // Starts every row from a fresh default ArraySpec, so a row states only what differs and
    // nothing leaks from one row into the next.
    auto a = [](std::function<void(ArraySpec&)> f) {
        ArraySpec s;
        f(s);
        return s;
    };
    return {
        {"clean", a([](ArraySpec& s) { s.members = {inSync("sda1", "0"), inSync("sdb1", "1")}; }), 0, 0, 0, 0, 0, 0, -1},
        {"clean with a write-mostly member", a([](ArraySpec& s) {
             s.arrayState = "active-idle";
             s.members = {inSync("sda1", "0"), {"sdb1", "in_sync,write_mostly", "1"}};
         }), 0, 0, 0, 0, 0, 0, -1},
        {"checking is no rebuild", a([](ArraySpec& s) {
             s.syncAction = "check";
             // The counter moves during a check too, so sync_completed alone must not be taken for
             // a rebuild.
             s.syncCompleted = "1000 / " + std::to_string(ArraySpec{}.sectors);
             s.members = {inSync("sda1", "0"), inSync("sdb1", "1")};
         }), 0, 0, 0, 0, 0, 0, -1},
        {"degraded with a faulty member", a([](ArraySpec& s) {
             s.degraded = "1";
             // md has taken the slot away from the faulty member, yet it must still appear as
             // drive 1, the place left free by sda1.
             s.members = {inSync("sda1", "0"), {"sdb1", "faulty", "none"}};
         }), 4, 0, 0, 0, 2, 0, -1},
        {"degraded, the master gone", a([](ArraySpec& s) {
             s.degraded = "1";
             // The survivor keeps its slot: it stays drive 1 and becomes the active one, and drive
             // 0 is reported absent instead of sdb1 moving up.
             s.members = {inSync("sdb1", "1")};
         }), 4, 255, 1, 0, 0, 1, -1},
        {"recovering at 42.5 %", a([size](ArraySpec& s) {
             s.degraded = "1";
             s.syncAction = "recover";
             // Rounded up so that a permille value truncated from it is still 425. With 1001
             // sectors this gives 426, and 426000 / 1001 is 425; rounding down to 425 sectors
             // would give 424.
             const std::string done = std::to_string((size * 425 + 999) / 1000);
             s.syncCompleted = done + " / " + std::to_string(size);
             s.members = {inSync("sda1", "0"), {"sdb1", "spare", "1", done}};
         }), 3, 0, 0, 0, 0, 0, 425},
        {"a spare being added", a([](ArraySpec& s) {
             s.degraded = "1";
             s.syncAction = "recover";
             // "delayed" holds no numbers, but a rebuild is pending, so the progress is 0 and not
             // -1.
             s.syncCompleted = "delayed";
             s.members = {inSync("sda1", "0"), {"sdb1", "spare", "none"}};
         }), 3, 0, 0, 0, 0, 0, 0},
        {"resync delayed", a([](ArraySpec& s) {
             s.syncAction = "resync";
             s.syncCompleted = "delayed";
             s.members = {inSync("sda1", "0"), inSync("sdb1", "1")};
         }), 3, 0, 0, 0, 0, 0, 0},
        {"resync interrupted at a quarter", a([size](ArraySpec& s) {
             s.arrayState = "active";
             s.syncAction = "idle";
             // sync_action is idle here; only the resync start position, a quarter of the way in,
             // tells that the array is not clean, and it gives 250 permille.
             s.resyncStart = std::to_string(size / 4);
             s.members = {inSync("sda1", "0"), inSync("sdb1", "1")};
         }), 3, 0, 0, 0, 0, 0, 250},
        {"inactive", a([](ArraySpec& s) {
             s.arrayState = "inactive";
             s.syncAction = "";
             s.members = {{"sda1", "spare", "none"}};
         }), 5, 0, 0, 255, 1, -1, -1},
        {"clear", a([](ArraySpec& s) {
             s.arrayState = "clear";
             s.level = "";
         }), 2, 255, 1, 255, 1, -1, -1},
        {"no working member", a([](ArraySpec& s) {
             s.arrayState = "active";
             s.degraded = "2";
             s.members = {{"sda1", "faulty", "0"}, {"sdb1", "faulty", "none"}};
         }), 5, 0, 2, 0, 2, -1, -1},
        {"unexpected text", a([](ArraySpec& s) {
             s.arrayState = "exploded";
             s.members = {inSync("sda1", "0"), inSync("sdb1", "1")};
         }), 6, 0, 0, 0, 0, 0, -1},
        {"an unknown member state", a([](ArraySpec& s) {
             // One unknown flag spoils the whole status although in_sync is present, and the
             // member gets state 3. The known write_mostly flag above changes nothing.
             s.members = {inSync("sda1", "0"), {"sdb1", "in_sync,teleporting", "1"}};
         }), 6, 0, 0, 0, 3, 0, -1},
    };
}

TEST_F(Mirror, EveryRowOfTheMappingTable) {
    bool started = false;
    for (const Row& row : rows()) {
        tree.setArray("md0", row.array);
        // One HostDisks lives through all rows, so the array also changes state under a running
        // controller.
        if (!started) start();  // the array is read afresh by every request
        started = true;
        Seen s = seen();
        EXPECT_EQ(s.status, row.status) << row.name;
        EXPECT_EQ(s.type0, row.type0) << row.name;
        EXPECT_EQ(s.state0, row.state0) << row.name;
        EXPECT_EQ(s.type1, row.type1) << row.name;
        EXPECT_EQ(s.state1, row.state1) << row.name;
        // Rows with -1 have no disk in use, and whatever the call left in s.active is not
        // compared.
        if (row.active >= 0) {
            EXPECT_EQ(s.active, row.active) << row.name;
        }

        auto md = readArray(tree.roots(), "md0");
        auto state = mirrorState(md);
        // The progress is checked twice: as mirrorState computes it from the files, and below as
        // it arrives through the miniport request.
        EXPECT_EQ(state.rebuildPermille ? static_cast<long>(*state.rebuildPermille) : -1, row.permille) << row.name;
        EXPECT_EQ(s.progress, row.permille) << row.name;
    }
}

TEST_F(Mirror, AVanishedArrayIsNoDeviceAndNoArrayIsNoController) {
    tree.setArray("md0", {.members = {inSync("sda1", "0"), inSync("sdb1", "1")}});
    start();
    EXPECT_EQ(seen().status, 0);
    // An array that goes away after the start leaves the controller open to requests, which then
    // report status 1. A host without any array, below, does not even let the controller be
    // opened.
    std::filesystem::remove(tree.sys() / "block" / "md0");
    EXPECT_EQ(seen().status, 1);

    SysfsTree none;
    none.addMirrorDisks();
    DisksConfig config;
    config.roots = none.roots();
    // start() would use the fixture's own tree, so the provider for the second tree is installed
    // by hand. No transport is given, as the test goes no further than the open.
    platform::setDeviceProvider(std::make_shared<HostDeviceProvider>(std::make_shared<HostDisks>(config, nullptr)));
    CQMX_SmiIoctl smi;
    EXPECT_EQ(smi.GetSmiDrvHandle(), 1) << "without a raid1 array there is no mirror controller";
}

TEST_F(Mirror, TheMappingChoosesAmongSeveralArrays) {
    ArraySpec first{.members = {inSync("sda1", "0"), inSync("sdb1", "1")}};
    ArraySpec second = first;
    second.uuid = "0d9e3b7a-1111-4c2b-8e5e-7f00aa55cc01";
    // The degraded count tells the arrays apart later: status 4 means that HostDisks took md127,
    // while md0 would give 0.
    second.degraded = "1";
    tree.setArray("md0", first);
    tree.setArray("md127", second);
    std::string why;
    EXPECT_FALSE(chooseArray(tree.roots(), "", why));
    EXPECT_NE(why.find("several"), std::string::npos);
    EXPECT_EQ(chooseArray(tree.roots(), "uuid:0d9e3b7a-1111-4c2b-8e5e-7f00aa55cc01", why), "md127");
    EXPECT_EQ(chooseArray(tree.roots(), "/dev/md0", why), "md0");
    EXPECT_FALSE(chooseArray(tree.roots(), "md9", why));

    DisksConfig config;
    config.mirror = "uuid:0d9e3b7a-1111-4c2b-8e5e-7f00aa55cc01";
    start(config);
    EXPECT_EQ(seen().status, 4);
}

TEST_F(Mirror, SmartThroughTheControllerGoesToTheMemberDisk) {
    tree.setArray("md0", {.members = {inSync("sdb1", "0"), inSync("sda1", "1")}});  // slots crossed
    fakeDisk("sda").identify = identifySector({.model = "Slave Disk"});
    start();
    CQMX_SmiIoctl smi;
    ASSERT_EQ(smi.GetSmiDrvHandle(), 0);
    IDEVICEINFO info;
    ASSERT_EQ(smi.GetSmiIdentifyDevice(1, &info), 1);
    EXPECT_EQ(std::string(info.sModelNumber, 10), "Slave Disk");
    SMARTATTRIBUTE attributes[30];
    ASSERT_EQ(smi.ReadSmiSMARTAttribute(0, attributes), 1);
    EXPECT_EQ(attributes[0].bAttrID, 1);
    // Drive 0 is sdb because of the crossed slots, and the last CDB it received must be exactly
    // the one built for reading SMART data.
    EXPECT_EQ(fake().cdbs("sdb").back(), passThrough16(smartReadData()));
    int exceeded = -1;
    fakeDisk("sda").exceeded = true;
    EXPECT_EQ(smi.GetSmiSMARTStatus(1, &exceeded), 1);
    EXPECT_EQ(exceeded, 1);
    smi.CloseSmiDrvHandle();
}

TEST_F(Mirror, StandbyAndAccessFollowTheMemberDisks) {
    tree.setArray("md0", {.members = {inSync("sda1", "0"), inSync("sdb1", "1")}});
    start();
    CQMX_SmiIoctl smi;
    ASSERT_EQ(smi.GetSmiDrvHandle(), 0);
    int accessed = -1;
    EXPECT_EQ(smi.GetSmiAccessStatus(&accessed), 1);
    EXPECT_EQ(accessed, 1) << "nothing to compare with yet";
    // Each call compares the disks' counters with those of the call before, so a second call
    // without traffic reports 0. A change on sdb alone is enough to report 1 again.
    EXPECT_EQ(smi.GetSmiAccessStatus(&accessed), 1);
    EXPECT_EQ(accessed, 0);
    tree.setStat("sdb", 17, 3);
    EXPECT_EQ(smi.GetSmiAccessStatus(&accessed), 1);
    EXPECT_EQ(accessed, 1);
    EXPECT_EQ(smi.GetSmiAccessStatus(&accessed), 1);
    EXPECT_EQ(accessed, 0);

    // A good mirror is one volume: standby for the master spins both down.
    EXPECT_EQ(smi.SetSmiDevStandby(0), 1);
    EXPECT_EQ(fake().commands("sda").back(), "E0");
    EXPECT_EQ(fake().commands("sdb").back(), "E0");

    tree.setArray("md0", {.degraded = "1", .members = {inSync("sda1", "0"), {"sdb1", "faulty", "none"}}});
    // The last command of sdb is already E0 from the step above, so only an unchanged CDB count
    // can show that nothing more was sent.
    const auto before = fake().cdbs("sdb").size();
    EXPECT_EQ(smi.SetSmiDevStandby(0), 1);
    EXPECT_EQ(fake().cdbs("sdb").size(), before) << "a failed member is left alone";
    EXPECT_EQ(smi.SetSmiDevStandby(1), 1) << "the failed disk itself may still be spun down";
    EXPECT_EQ(fake().commands("sdb").back(), "E0");
    smi.CloseSmiDrvHandle();
}

} // namespace
} // namespace hostdisks::testing
