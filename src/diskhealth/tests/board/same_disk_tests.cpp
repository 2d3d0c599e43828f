// One disk of the board simulator read through the mirror controller and through the physical drive.
#include "board_fixture.h"

#include "diskhealth.h"
#include "hwdev.h"

#include <cstring>

namespace {

// Reads each simulated disk by two routes, the mirror controller through CQMX_SmiIoctl and the
// physical drive through an OpenSMART() handle, and requires both to give the same records and the
// same health verdict. The tests change the board's disks first and call start() afterwards, then
// open the routes. The remaining tests use the drive route alone, for the version query, for
// switching SMART off and on, and for a disk that is not present.
class SameDisk : public BoardTest {
protected:
    // Attribute 5 (reallocated sectors) of the first disk below its threshold: the disk reports it.
    void failReallocation(int disk) {
        // One below the threshold is enough: with a threshold of 10 the value becomes 9.
        for (auto& a : board().disks[disk].attributes)
            if (a.id == 5) a.value = a.threshold - 1;
    }
};

TEST_F(SameDisk, BothPathsGiveByteIdenticalRecords) {
    failReallocation(1);
    start();
    CQMX_SmiIoctl smi;
    ASSERT_EQ(smi.GetSmiDrvHandle(), 0);
    for (int disk = 0; disk < 2; ++disk) {
        HANDLE drive = OpenSMART(disk);
        ASSERT_NE(drive, INVALID_HANDLE_VALUE) << disk;

        SMARTATTRIBUTE attributesController[30], attributesDrive[30];
        SMARTATTRTHRESHOLD thresholdsController[30], thresholdsDrive[30];
        IDEVICEINFO infoController, infoDrive;
        // The controller methods must return exactly 1, while the drive functions report success
        // as any nonzero value.
        ASSERT_EQ(smi.ReadSmiSMARTAttribute(disk, attributesController), 1);
        ASSERT_EQ(smi.ReadSmiSMARTAttributeThresholds(disk, thresholdsController), 1);
        ASSERT_EQ(smi.GetSmiIdentifyDevice(disk, &infoController), 1);
        ASSERT_NE(ReadSMARTAttribute(drive, attributesDrive), 0);
        ASSERT_NE(ReadSMARTAttributeThresholds(drive, thresholdsDrive), 0);
        ASSERT_NE(GetIdentifyDevice(drive, &infoDrive), 0);

        // The comparison covers whole records, pad bytes included, so both routes must also leave
        // the same bytes between the fields.
        EXPECT_EQ(std::memcmp(attributesController, attributesDrive, sizeof attributesDrive), 0) << disk;
        EXPECT_EQ(std::memcmp(thresholdsController, thresholdsDrive, sizeof thresholdsDrive), 0) << disk;
        EXPECT_EQ(std::memcmp(&infoController, &infoDrive, sizeof infoDrive), 0) << disk;
        // Twelve characters and 28 blanks fill the 40-character field; trailing blanks are kept,
        // not trimmed.
        EXPECT_EQ(std::string(infoDrive.sModelNumber), std::string("QX-ATA 4020A") + std::string(28, ' '));
        EXPECT_EQ(std::string(infoDrive.sSerialNumber, 12), disk == 0 ? "QX40A1730551" : "QX40A1730874");
        EXPECT_NE(attributesDrive[0].bAttrID, 0);

        // Starting at -1 shows a call that reports success without storing a verdict, since only 0
        // and 1 are accepted below.
        int exceededController = -1, exceededDrive = -1;
        EXPECT_EQ(smi.GetSmiSMARTStatus(disk, &exceededController), 1);
        EXPECT_EQ(GetSMARTStatus(drive, &exceededDrive), 1);
        EXPECT_EQ(exceededController, disk == 1 ? 1 : 0);
        EXPECT_EQ(exceededDrive, exceededController);
        EXPECT_NE(CloseSMART(drive), 0);
    }
    smi.CloseSmiDrvHandle();
}

TEST_F(SameDisk, VersionAndSwitchingSmartThroughTheDrive) {
    start();
    HANDLE drive = OpenSMART(0);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    GETVERSIONINPARAMS version{};
    ASSERT_NE(GetSMARTVersion(drive, &version), 0);
    EXPECT_TRUE(version.bVersion != 0 || version.bRevision != 0); // how the monitor tells SMART is there
    EXPECT_NE(DisableSMART(drive), 0);
    EXPECT_NE(EnableSMART(drive), 0);
    CloseSMART(drive);
}

TEST_F(SameDisk, AMissingDiskDoesNotOpen) {
    board().disks[1].present = false;
    start();
    EXPECT_EQ(OpenSMART(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
