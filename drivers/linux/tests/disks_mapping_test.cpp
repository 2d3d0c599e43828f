// The [disks] section of the mapping file and the one a discovery writes.
#include "disks_mapping.h"

#include <gtest/gtest.h>

namespace hwhost {
namespace {

// The text names drive 1 only, so the test also shows that a gap in the drive numbers stays a gap
// and is not filled with a default path.
TEST(HostDisksMapping, DrivesMirrorAndBoundsAreRead) {
    ConfigFile f = ConfigFile::parse("[host]\nsysfs = /fixture/sys\n[disks]\ndrive1 = /dev/disk/by-id/wwn-0x5000c500a1b2c3d4\n"
                                     "mirror = uuid:3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11\ncontroller-port = 3\n"
                                     "standby-skips = 24\n",
                                     "f");
    DisksMapping m = readDisksMapping(f, readHostSettings(f));
    EXPECT_EQ(m.config.roots.sys, "/fixture/sys");
    EXPECT_EQ(m.config.drives.at(1), "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4");
    EXPECT_FALSE(m.config.drives.count(0)) << "drive 0 keeps the sysfs order";
    EXPECT_EQ(m.config.mirror, "uuid:3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11");
    EXPECT_TRUE(m.config.mirrorEnabled);
    EXPECT_EQ(m.controllerPort, 3);
    EXPECT_EQ(m.config.power.skipLimit, 24);
    // The word none switches the mirror off, while the uuid above leaves it on. This text has no
    // [host] section, so default host settings are passed in.
    EXPECT_FALSE(readDisksMapping(ConfigFile::parse("[disks]\nmirror = none\n", "f"), {}).config.mirrorEnabled);
}

// Each text has one mistake, on its second line, which is why all messages begin with f:2. The
// whole message is compared, so a change of wording in the reader must be made here too.
TEST(HostDisksMapping, MistakesAreRefusedWithFileAndLine) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[disks]\ndrive0 = sda\n", "f:2: drive0: expected a disk under /dev, e.g. /dev/disk/by-id/..."},
        {"[disks]\ndrivex = /dev/sda\n", "f:2: drivex: a drive is drive0 to drive255"},
        {"[disks]\ncontroller-port = 16\n", "f:2: controller-port: expected 0 to 15"},
        {"[disks]\nstandby-skips = -1\n", "f:2: standby-skips: expected 0 to 10000"},
        {"[disks]\nmirror = md0 md1\n", "f:2: mirror: expected one value"},
        {"[disks]\nspin = down\n", "f:2: spin: unknown setting (known: driveN, mirror, controller-port, standby-skips)"},
    };
    for (const auto& c : cases) {
        try {
            readDisksMapping(ConfigFile::parse(c.text, "f"), {});
            // Reached only when nothing was thrown, meaning that the mistake was accepted. The
            // loop then goes on, so one run reports all failing cases.
            ADD_FAILURE() << c.text;
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
}

// Builds a discovery by hand with one disk that has links and one that has none, then feeds the
// written text back to the reader.
TEST(HostDisksMapping, DiscoveryWritesStableNames) {
    hostdisks::Discovery found;
    hostdisks::DiskReport a;
    a.name = "sda";
    a.physicalDrive = 0;
    // The wwn link stands second, so the expected text shows that it is chosen by kind and not by
    // position.
    a.links = {"/dev/disk/by-id/ata-WDC_WD10EZEX_WD-1", "/dev/disk/by-id/wwn-0x50014ee20c5d7a1b"};
    hostdisks::DiskReport b;
    b.name = "vda";
    b.physicalDrive = 1;
    // The second disk has no links, so its drive1 line is written as a comment with the kernel
    // name vda instead of a path that may change.
    found.disks = {a, b};
    hostdisks::ArrayReport md;
    md.mirror = true;
    md.uuid = "3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11";
    found.arrays = {md};
    const std::string text = startingDisksMapping(found);
    EXPECT_EQ(text, "\n[disks]\ndrive0 = /dev/disk/by-id/wwn-0x50014ee20c5d7a1b\n# drive1 = (no stable link for vda)\n"
                    "mirror = uuid:3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11\n");
    // What discovery writes, the owner reads.
    auto m = readDisksMapping(ConfigFile::parse(text, "f"), {});
    // Getting here also proves that the commented drive1 line does not upset the parser.
    EXPECT_EQ(m.config.drives.at(0), "/dev/disk/by-id/wwn-0x50014ee20c5d7a1b");
}

} // namespace
} // namespace hwhost
