// The discovery report on a fixture host: disks with their identities, what SMART reaches, arrays.
#include "disks_fixture.h"

#include "discovery.h"

namespace hostdisks::testing {
namespace {

// The tests lay out a fixture tree, with answers in the fake transport where needed, and only then
// call start(), which builds the HostDisks from the tree as it stands. discover() returns disks,
// arrays and the reason for a missing mirror as fields, and formatDiscovery() turns them into
// text, so both are checked. The fake records every CDB, which also shows which commands were not
// sent.
class Discover : public HostDisksTest {};

TEST_F(Discover, DisksAndArraysWithTheirIdentities) {
    tree.addMirrorDisks();
    tree.addByIdLink("wwn-0x50014ee20c5d7a1b", "sda");
    tree.addByIdLink("ata-WDC_WD10EZEX-08WN4A0_WD-WCC6Y3KA1234", "sda");
    tree.addDisk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "", "Samsung SSD 970 EVO Plus 500GB");
    tree.addDisk("sdc", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "JMicron", "Generic");
    tree.setArray("md0", {.degraded = "1", .members = {{"sda1", "in_sync", "0"}, {"sdb1", "faulty", "none"}}});
    // With wwn = 0 the sector carries no WWN and its flag in word 87 stays clear, so sdb must be
    // named from model and serial. Its own serial keeps it apart from sda, whose model is the
    // same.
    fakeDisk("sdb").identify = identifySector({.serial = "WD-WCC6Y3KA9999", .wwn = 0});
    // The fake now answers every CDB for sdc with sense 05/20/00, so the disk stays in the report,
    // with a problem and without SMART.
    fakeDisk("sdc").refusesPassThrough = true;
    auto& disks = start();

    Discovery d = discover(disks);
    ASSERT_EQ(d.disks.size(), 4u);
    // Reports come in name order, not in the order of adding: nvme0n1, sda, sdb, sdc. That puts
    // sda at index 1, and the text calls it PhysicalDrive1.
    const DiskReport& nvme = d.disks[0];
    EXPECT_EQ(nvme.name, "nvme0n1");
    EXPECT_FALSE(nvme.smart);
    EXPECT_NE(nvme.problem.find("NVMe"), std::string::npos);
    EXPECT_EQ(nvme.sgVersion, 0);

    const DiskReport& sda = d.disks[1];
    EXPECT_EQ(sda.stableId, "wwn-0x50014ee20c5d7a1b");
    EXPECT_TRUE(sda.smart);
    EXPECT_EQ(sda.model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(sda.serial, "WD-WCC6Y3KA1234");
    EXPECT_EQ(sda.transport, "sata");
    EXPECT_EQ(sda.sgVersion, 30527);
    EXPECT_EQ(sda.links.size(), 2u);
    EXPECT_EQ(d.disks[2].stableId, "ata-WDC_WD10EZEX-08WN4A0_WD-WCC6Y3KA9999") << "no WWN: model and serial";

    const DiskReport& usb = d.disks[3];
    EXPECT_EQ(usb.transport, "usb");
    EXPECT_FALSE(usb.smart);
    EXPECT_NE(usb.problem.find("SAT"), std::string::npos) << usb.problem;

    ASSERT_EQ(d.arrays.size(), 1u);
    EXPECT_TRUE(d.arrays[0].mirror);
    EXPECT_EQ(d.arrays[0].controllerStatus, 4);
    EXPECT_EQ(d.arrays[0].uuid, "3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11");
    EXPECT_EQ(d.arrays[0].members[1], "sdb1 (sdb): faulty, slot none");

    const std::string text = formatDiscovery(d);
    EXPECT_NE(text.find("disk wwn-0x50014ee20c5d7a1b (sda, sata) as PhysicalDrive1"), std::string::npos) << text;
    EXPECT_NE(text.find("the mirror: \"Reduced\""), std::string::npos) << text;
    for (const auto& c : fake().cdbs("sda")) EXPECT_EQ(c[14], 0xEC) << "discovery only identifies";
}

// An NVMe disk gets no ATA command; its health log is read and shown as it is.
TEST_F(Discover, AnNvmeDiskShowsItsHealthLog) {
    tree.addDisk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "",
                 "Samsung SSD 970 EVO Plus 500GB");
    tree.addDisk("nvme1n1", "pci0000:00/0000:00:1d.4/0000:3e:00.0/nvme/nvme1", "", "WD Blue SN570 1TB");
    std::vector<std::uint8_t> page(512, 0);
    page[0] = 0x05; // spare below threshold, reliability degraded
    page[1] = 0x43; // 0x0143 = 323 K
    page[2] = 0x01;
    page[3] = 9;
    page[5] = 104;    // past the rated life
    page[128] = 0xD2; // 1234 hours
    page[129] = 0x04;
    page[160] = 3;
    // nvme1n1 gets no page, so the fake returns EIO for it and its line must show that error
    // instead of values.
    fake().nvmePages["nvme0n1"] = page;
    auto& disks = start();
    Discovery d = discover(disks);
    ASSERT_EQ(d.disks.size(), 2u);
    ASSERT_TRUE(d.disks[0].nvme);
    const NvmeHealth& h = *d.disks[0].nvme;
    EXPECT_EQ(h.criticalWarning, 0x05);
    // The page holds kelvin, low byte first, and the report Celsius: 323 - 273 = 50.
    EXPECT_EQ(h.temperature, 50);
    EXPECT_EQ(h.percentageUsed, 104);
    EXPECT_EQ(h.mediaErrors, 3u);
    EXPECT_FALSE(d.disks[0].smart) << "no ATA SMART: the monitor's records stay the ATA disks'";
    const std::string text = formatDiscovery(d);
    EXPECT_NE(
        text.find(
            "  NVMe health: critical warning available spare below threshold, reliability degraded, 50 C, "
            "104 % used, 9 % spare, 3 media errors, 1234 hours on\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("  NVMe health: cannot be read: Input/output error\n"), std::string::npos) << text;
    EXPECT_TRUE(fake().cdbs("nvme0n1").empty());
}

// Both disks and an md array are present, but its level is raid5, so field and text must both give
// the level as the reason.
TEST_F(Discover, SaysWhyThereIsNoMirror) {
    tree.addMirrorDisks();
    tree.setArray("md0", {.level = "raid5", .members = {{"sda1", "in_sync", "0"}}});
    auto& disks = start();
    Discovery d = discover(disks);
    EXPECT_EQ(d.mirrorProblem, "no raid1 md array");
    EXPECT_NE(formatDiscovery(d).find("no mirror: no raid1 md array"), std::string::npos);
}

} // namespace
} // namespace hostdisks::testing
