// SMART reads never wake a sleeping disk: CHECK POWER MODE first, the last reading while it sleeps,
// and a bound on how many checks in a row may be answered so.
#include "disks_fixture.h"

#include "diskhealth.h"

namespace hostdisks::testing {
namespace {

class Standby : public HostDisksTest {
protected:
    // One SMART check as the monitor makes it through diskhealth; true when every call succeeded.
    bool check(int drive = 0) {
        HANDLE h = OpenSMART(drive);
        if (h == INVALID_HANDLE_VALUE) return false;
        int exceeded = 0;
        SMARTATTRIBUTE attributes[30];
        SMARTATTRTHRESHOLD thresholds[30];
        bool ok = EnableSMART(h) && GetSMARTStatus(h, &exceeded) && ReadSMARTAttribute(h, attributes) &&
                  ReadSMARTAttributeThresholds(h, thresholds);
        lastRaw9_ = attributes[3].bRawValue[0] | (attributes[3].bRawValue[1] << 8);
        CloseSMART(h);
        return ok;
    }
    int lastRaw9_ = 0;
};

TEST_F(Standby, ASleepingDiskSeesOnlyCheckPowerModeUntilTheBound) {
    tree.addSataDisk("sda", 0);
    DisksConfig config;
    config.power.skipLimit = 3;
    start(config);
    ASSERT_TRUE(check()) << "the first check reads the awake disk";
    EXPECT_EQ(lastRaw9_, 21354);

    FakeAtaDisk& disk = fakeDisk("sda");
    disk.sleeping = true;
    auto attrs = vendorAttributes();
    attrs[3].raw = 21355;  // an hour later, had it been asked
    disk.data = smartDataSector(attrs);
    for (int skipped = 1; skipped <= 3; ++skipped) {
        clock().advance(62000);
        disk.cdbs.clear();
        ASSERT_TRUE(check()) << "skipped check " << skipped << " answers from the last reading";
        EXPECT_EQ(fake().commands("sda"), std::vector<std::string>{"E5"}) << skipped;
        EXPECT_EQ(lastRaw9_, 21354);
        EXPECT_TRUE(disk.sleeping);
    }
    clock().advance(62000);
    disk.cdbs.clear();
    ASSERT_TRUE(check());
    EXPECT_EQ(fake().commands("sda"), (std::vector<std::string>{"E5", "B0/D8", "B0/DA", "B0/D0", "B0/D1"}))
        << "past the bound the disk is read, even though that wakes it";
    EXPECT_EQ(disk.wakes, 1);
    EXPECT_EQ(lastRaw9_, 21355);

    // Awake again, checks go to the disk and the count starts over.
    disk.sleeping = true;
    clock().advance(62000);
    ASSERT_TRUE(check());
    EXPECT_EQ(disk.wakes, 1);
}

TEST_F(Standby, AnAwakeDiskIsReadAtEveryCheck) {
    tree.addSataDisk("sda", 0);
    start();
    ASSERT_TRUE(check());
    for (int i = 0; i < 3; ++i) {
        clock().advance(62000);
        fakeDisk("sda").cdbs.clear();
        ASSERT_TRUE(check());
        EXPECT_EQ(fake().commands("sda"), (std::vector<std::string>{"E5", "B0/D8", "B0/DA", "B0/D0", "B0/D1"}));
    }
}

TEST_F(Standby, WithoutAnEarlierReadingTheDiskIsRead) {
    tree.addSataDisk("sda", 0);
    start();
    fakeDisk("sda").sleeping = true;  // asleep before the owner ever read it
    ASSERT_TRUE(check()) << "nothing to answer from: the disk must be asked";
    EXPECT_EQ(fakeDisk("sda").wakes, 1);
}

TEST_F(Standby, SwitchingSmartOffIsNeverSkipped) {
    tree.addSataDisk("sda", 0);
    start();
    ASSERT_TRUE(check());
    fakeDisk("sda").sleeping = true;
    clock().advance(62000);
    HANDLE h = OpenSMART(0);
    EXPECT_NE(DisableSMART(h), 0);
    CloseSMART(h);
    EXPECT_EQ(fake().commands("sda").back(), "B0/D9");
}

} // namespace
} // namespace hostdisks::testing
