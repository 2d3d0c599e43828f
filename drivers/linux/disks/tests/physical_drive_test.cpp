// "\\.\PhysicalDriveN" on host disks, driven by diskhealth as the monitor drives it.
#include "disks_fixture.h"

#include "devices.h"
#include "disk_pages.h"

#include "diskhealth.h"

#include <cstring>

namespace hostdisks::testing {
namespace {

// Drives diskhealth's SMART functions against disks described by a temporary sysfs tree and
// answered by FakeAtaDisk. A test adds its disks, calls start(), and opens a drive by number;
// changes made to the fake afterwards take effect at the next command. The tests compare the
// resulting records with the board simulator's, check the CDBs that reach a disk, inject faults,
// and check which disk a drive number stands for.
class PhysicalDrive : public HostDisksTest {
protected:
    // The disk at "\\.\PhysicalDrive0" after the fixture's SATA disk sda.
    HANDLE openFirst() {
        tree.addSataDisk("sda", 0);
        start();
        return OpenSMART(0);
    }
};

// Everything one pass of SMART reads yields, kept together so that two sources can be compared.
// The starting -1 in exceeded is neither of the two real answers.
struct Records {
    SMARTATTRIBUTE attributes[30];
    SMARTATTRTHRESHOLD thresholds[30];
    IDEVICEINFO info;
    int exceeded = -1;
};

// Zeroes the records first, so entries that a call leaves unwritten do not differ by chance in a
// byte comparison. The checks do not stop the function: after a failed call the remaining ones
// still run.
Records readAll(HANDLE drive) {
    Records r{};
    EXPECT_NE(GetIdentifyDevice(drive, &r.info), 0);
    EXPECT_NE(ReadSMARTAttribute(drive, r.attributes), 0);
    EXPECT_NE(ReadSMARTAttributeThresholds(drive, r.thresholds), 0);
    EXPECT_EQ(GetSMARTStatus(drive, &r.exceeded), 1);
    return r;
}

// The same disk, served once by the board simulator and once recorded behind the SG_IO seam, gives
// the system the same records to the byte.
TEST_F(PhysicalDrive, SameRecordsAsTheSimulatedDiskForTheSamePages) {
    board::Disk healthy = board::defaultBoard().disks[0];
    // A full copy, so the edits below leave the healthy disk as it was.
    board::Disk failing = healthy;
    failing.attributes[1].value = failing.attributes[1].threshold;  // reallocated sectors at the threshold
    failing.status = board::SmartStatus::Exceeded;

    tree.addSataDisk("sda", 0);
    tree.addSataDisk("sdb", 1);
    start();
    const board::Disk* boardDisks[] = {&healthy, &failing};
    // Both routes start from the same page bytes, so a difference in the records can come only
    // from the code that carries and decodes them. The index is also the drive number: 0 is
    // healthy on sda, 1 is failing on sdb.
    for (int n = 0; n < 2; ++n) {
        const board::Disk& d = *boardDisks[n];
        FakeAtaDisk& fake = fakeDisk(n == 0 ? "sda" : "sdb");
        fake.identify = board::identifyPage(d);
        fake.data = board::attributePage(d);
        fake.thresholds = board::thresholdPage(d);
        fake.exceeded = board::smartExceeded(d);
    }
    Records host[2];
    // The host readings must be finished before the simulator's provider is installed further
    // down, because OpenSMART goes to whichever provider is set at that moment.
    for (int n = 0; n < 2; ++n) {
        HANDLE drive = OpenSMART(n);
        ASSERT_NE(drive, INVALID_HANDLE_VALUE) << n;
        host[n] = readAll(drive);
        CloseSMART(drive);
    }

    // The simulator's physical drives, answered in process by its own request code.
    board::Model sim;
    sim.board().disks = {healthy, failing};
    for (int n = 0; n < 2; ++n) {
        // Holds a reference to the simulator, not a copy. The model is declared outside the loop,
        // so it outlives each connection opened here.
        struct SimDrive final : platform::DeviceConnection {
            board::Model& sim;
            int n;
            SimDrive(board::Model& s, int i) : sim(s), n(i) {}
            platform::IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
                auto r = board::diskRequest(sim, n, code, board::Bytes(in, in + inSize), outSize);
                return {r.error, r.bytes};
            }
        };
        struct SimProvider final : platform::DeviceProvider {
            board::Model& sim;
            explicit SimProvider(board::Model& s) : sim(s) {}
            // Takes the drive number from the last character, so "PhysicalDrive1" gives '1' - '0'
            // = 1. This works for a single digit, enough for two drives. The error argument is
            // left alone because this open does not refuse.
            std::unique_ptr<platform::DeviceConnection> open(const std::string& name, DWORD&) override {
                return std::make_unique<SimDrive>(sim, name.back() - '0');
            }
        };
        platform::setDeviceProvider(std::make_shared<SimProvider>(sim));
        HANDLE drive = OpenSMART(n);
        Records simulated = readAll(drive);
        CloseSMART(drive);
        EXPECT_EQ(std::memcmp(host[n].attributes, simulated.attributes, sizeof simulated.attributes), 0) << n;
        EXPECT_EQ(std::memcmp(host[n].thresholds, simulated.thresholds, sizeof simulated.thresholds), 0) << n;
        EXPECT_EQ(std::memcmp(&host[n].info, &simulated.info, sizeof simulated.info), 0) << n;
        EXPECT_EQ(host[n].exceeded, simulated.exceeded) << n;
    }
    // Agreement alone could hide the same wrong answer on both sides, so the two expected values
    // are pinned as well.
    EXPECT_EQ(host[0].exceeded, 0);
    EXPECT_EQ(host[1].exceeded, 1);
}

TEST_F(PhysicalDrive, RecordedVendorPagesBecomeTheRecords) {
    HANDLE drive = openFirst();
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    Records r = readAll(drive);
    EXPECT_EQ(std::string(r.info.sModelNumber, 20), "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(std::string(r.info.sSerialNumber, 15), "WD-WCC6Y3KA1234");
    EXPECT_EQ(std::string(r.info.sFirmwareRev, 8), "01.01A01");
    // The largest 28-bit sector count, 268435455. The fixture's size file says 1953525168 sectors,
    // which does not fit in that range.
    EXPECT_EQ(r.info.dwTotalSectors, 0x0FFFFFFFu);
    EXPECT_EQ(r.info.bUdmaMode, 0x20);
    EXPECT_EQ(r.attributes[3].bAttrID, 9);
    EXPECT_EQ(r.attributes[3].wStatusFlags, 0x0032);
    // Raw values are little-endian: the bytes 0x6A and 0x53 give 106 + 83 * 256 = 21354.
    EXPECT_EQ(r.attributes[3].bRawValue[0] | (r.attributes[3].bRawValue[1] << 8), 21354);
    EXPECT_EQ(r.attributes[6].bAttrID, 194);
    EXPECT_EQ(r.attributes[6].bRawValue[0], 0x1E);
    EXPECT_EQ(r.attributes[6].bRawValue[4], 0x2A);
    EXPECT_EQ(r.thresholds[2].bAttrID, 5);
    EXPECT_EQ(r.thresholds[2].bWarrantyThreshold, 140);
    EXPECT_EQ(r.exceeded, 0);
    GETVERSIONINPARAMS version{};
    EXPECT_NE(GetSMARTVersion(drive, &version), 0);
    EXPECT_EQ(version.bVersion, 1);
    CloseSMART(drive);
}

TEST_F(PhysicalDrive, EachSmartFunctionSendsItsCdb) {
    HANDLE drive = openFirst();
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    SMARTATTRIBUTE attributes[30];
    SMARTATTRTHRESHOLD thresholds[30];
    IDEVICEINFO info;
    int exceeded = 0;
    // Each row pairs a call with the last CDB it must cause. The order matters: the DisableSMART
    // row leaves SMART off in the fake, which then aborts status and data reads, so the
    // GetSMARTStatus row switches it on again for itself and for the rows after it.
    struct {
        const char* function;
        std::function<BOOL()> call;
        Cdb cdb;
    } cases[] = {
        {"GetIdentifyDevice", [&] { return GetIdentifyDevice(drive, &info); }, passThrough16(identifyDevice())},
        {"EnableSMART", [&] { return DisableSMART(drive) && EnableSMART(drive); }, passThrough16(smartEnable())},
        {"DisableSMART", [&] { return DisableSMART(drive); }, passThrough16(smartDisable())},
        {"GetSMARTStatus", [&] { return EnableSMART(drive) && GetSMARTStatus(drive, &exceeded); },
         passThrough16(smartReturnStatus())},
        {"ReadSMARTAttribute", [&] { return ReadSMARTAttribute(drive, attributes); }, passThrough16(smartReadData())},
        {"ReadSMARTAttributeThresholds", [&] { return ReadSMARTAttributeThresholds(drive, thresholds); },
         passThrough16(smartReadThresholds())},
    };
    for (auto& c : cases) {
        // A new check each time, so that the power mode is asked again.
        clock().advance(60000);
        ASSERT_NE(c.call(), 0) << c.function;
        auto cdbs = fake().cdbs("sda");
        ASSERT_FALSE(cdbs.empty());
        // Just the last CDB is compared, since a power mode query or a preparing call may come
        // before it.
        EXPECT_EQ(cdbs.back(), c.cdb) << c.function;
        EXPECT_EQ(cdbs.back()[0], 0x85) << c.function;
    }
    // No command of the system's reaches the disk as anything but these: an unknown feature is refused.
    CloseSMART(drive);
}

TEST_F(PhysicalDrive, BadAnswersFailTheFunction) {
    HANDLE drive = openFirst();
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    FakeAtaDisk& disk = fakeDisk("sda");
    SMARTATTRIBUTE attributes[30];
    SMARTATTRTHRESHOLD thresholds[30];
    IDEVICEINFO info;

    // Flipping one bit changes the byte sum of the sector by 16, so it no longer comes to zero
    // modulo 256.
    disk.data[200] ^= 0x10;  // a wrong checksum
    EXPECT_EQ(ReadSMARTAttribute(drive, attributes), 0);
    EXPECT_EQ(GetLastError(), 23u);  // ERROR_CRC
    EXPECT_EQ(attributes[0].bAttrID, 0) << "records stay zeroed";
    // Each fault is undone before the next one is set, so that every failure has a single cause.
    disk.data = smartDataSector();

    // The fake then transfers 412 of the 512 bytes and reports no error, so only the length gives
    // the fault away.
    disk.shortBy = 100;  // a short reply
    EXPECT_EQ(ReadSMARTAttributeThresholds(drive, thresholds), 0);
    EXPECT_EQ(GetIdentifyDevice(drive, &info), 0);
    EXPECT_EQ(info.sModelNumber[0], 0);
    disk.shortBy = 0;

    disk.smartEnabled = false;  // the disk aborts: an ATA error in the sense data
    // Starts at -1 to show that a failed call still writes 0 and does not leave the caller's value
    // in place.
    int exceeded = -1;
    EXPECT_EQ(GetSMARTStatus(drive, &exceeded), 0);
    EXPECT_EQ(exceeded, 0);
    EXPECT_EQ(ReadSMARTAttribute(drive, attributes), 0);
    EXPECT_EQ(GetLastError(), 1117u);  // ERROR_IO_DEVICE

    disk.smartEnabled = true;
    disk.fixedSense = true;  // the registers in the fixed sense form read the same
    disk.exceeded = true;
    EXPECT_EQ(GetSMARTStatus(drive, &exceeded), 1);
    EXPECT_EQ(exceeded, 1);

    // The transport itself fails here: there is an errno, but no status or sense data to
    // interpret.
    disk.ioctlError = EIO;
    EXPECT_EQ(ReadSMARTAttribute(drive, attributes), 0);
    CloseSMART(drive);
}

// A disk that is not ATA answers as a drive without SMART: identity yes, SMART no, and no ATA
// command goes to it (nothing is sent to an NVMe or virtio disk).
TEST_F(PhysicalDrive, DisksWithoutAtaAnswerAsADriveWithoutSmart) {
    // The USB disk is the one that expects commands, since a bridge may translate ATA and has to
    // be tried. The other two must be ruled out by their bus alone.
    struct {
        const char* name;
        const char* bus;
        const char* vendor;
        bool commandsSent;
    } cases[] = {
        {"nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "", false},
        {"vda", "pci0000:00/0000:00:04.0/virtio2", "0x1af4", false},
        {"sdc", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "JMicron", true},
    };
    // Every case builds its own tree, transport and provider, so drive 0 is always the disk under
    // test and its CDB list starts empty.
    for (auto& c : cases) {
        SysfsTree own;
        own.addDisk(c.name, c.bus, c.vendor, "Generic 512G");
        DisksConfig config;
        config.roots = own.roots();
        auto fakeTransport = std::make_shared<FakeTransport>();
        // A refusal comes back as illegal request with sense 05/20/00, the answer to an unknown
        // operation code.
        fakeTransport->disk(c.name).refusesPassThrough = true;
        auto disks = std::make_shared<HostDisks>(config, fakeTransport);
        platform::setDeviceProvider(std::make_shared<HostDeviceProvider>(disks));

        HANDLE drive = OpenSMART(0);
        ASSERT_NE(drive, INVALID_HANDLE_VALUE) << c.name;
        IDEVICEINFO info;
        ASSERT_NE(GetIdentifyDevice(drive, &info), 0) << c.name;
        EXPECT_NE(std::string(info.sModelNumber).find("Generic 512G"), std::string::npos) << c.name;
        GETVERSIONINPARAMS version{};
        EXPECT_EQ(GetSMARTVersion(drive, &version), 0) << c.name << ": the monitor shows \"Not Support\"";
        int exceeded = 0;
        EXPECT_EQ(GetSMARTStatus(drive, &exceeded), 0) << c.name;
        EXPECT_EQ(EnableSMART(drive), 0) << c.name;
        CloseSMART(drive);
        EXPECT_EQ(!fakeTransport->cdbs(c.name).empty(), c.commandsSent) << c.name;
        // Whether the disk refused or was never asked, the drive has to keep a reason that can be
        // shown.
        EXPECT_FALSE(disks->drive(0)->passThroughProblem().empty()) << c.name;
    }
}

TEST_F(PhysicalDrive, DrivesFollowTheMappingOrSysfsOrder) {
    // Added out of order, so creation order cannot pass for the right one. Plain text order would
    // fail too, as it puts "sdaa" between "sda" and "sdb".
    tree.addSataDisk("sdb", 1, "Second");
    tree.addSataDisk("sda", 0, "First");
    tree.addSataDisk("sdaa", 2, "Twenty-seventh");
    tree.addByIdLink("wwn-0x50014ee20c5d7a1b", "sdaa");
    auto& byOrder = start();
    EXPECT_EQ(byOrder.drive(0)->disk().name, "sda");
    EXPECT_EQ(byOrder.drive(1)->disk().name, "sdb");
    EXPECT_EQ(byOrder.drive(2)->disk().name, "sdaa");
    EXPECT_FALSE(byOrder.drive(3));
    EXPECT_EQ(OpenSMART(3), INVALID_HANDLE_VALUE);

    DisksConfig config;
    config.drives[0] = "/dev/disk/by-id/wwn-0x50014ee20c5d7a1b";
    config.drives[1] = "/dev/disk/by-id/gone";
    auto& mapped = start(config);
    EXPECT_EQ(mapped.drive(0)->disk().name, "sdaa");
    EXPECT_FALSE(mapped.drive(1)) << "a mapped disk that is not there is no drive, not another disk";
    // Drive 2 is still the third disk in order, although drive 0 is mapped to that same disk. A
    // mapping neither removes a disk from the order nor shifts the other numbers.
    EXPECT_EQ(mapped.drive(2)->disk().name, "sdaa") << "unmapped drives keep sysfs order";
    EXPECT_EQ(mapped.drive(0)->stableId(), "wwn-0x50014ee20c5d7a1b");
}

} // namespace
} // namespace hostdisks::testing
