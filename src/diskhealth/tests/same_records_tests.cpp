// The mirror controller and the operating system must make the same records of the same disk data.
#include "diskhealth.h"
#include "hwdev.h"

#include "platform/testing/temp_machine.h"

#include <protocols/smdriver.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ntddscsi.h>
#include <vector>

namespace {

constexpr DWORD kMiniport = IOCTL_SCSI_MINIPORT;
constexpr DWORD kReceive = SMART_RCV_DRIVE_DATA;

// A linear congruential generator makes the page repeatable for a seed. Seed 1 steps to
// 0x41C67EA6, and bits 16 to 23 of that give 0xC6 as the first byte.
std::vector<BYTE> Pattern(unsigned seed) {
    std::vector<BYTE> page(512);
    for (auto& b : page) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    return page;
}

std::vector<BYTE> ControllerReply(ULONG returnCode, const std::vector<BYTE>& page) {
    std::vector<BYTE> r(smdriver::kHeaderLength + smdriver::kPageLength, 0);
    smdriver::writeReply(r, returnCode, 0); // the Length a reply of the controller's leaves as it was
    std::memcpy(r.data() + smdriver::kHeaderLength, page.data(), smdriver::kPageLength);
    return r;
}

// The header stays zero, so its driver error byte reads as success.
std::vector<BYTE> DriveReply(const std::vector<BYTE>& page) {
    std::vector<BYTE> r(16 + page.size(), 0);
    std::copy(page.begin(), page.end(), r.begin() + 16);
    return r;
}

TEST(SameRecords, ControllerAndOperatingSystemAgreeByteForByte) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("scsi0:");
    device.addDevice("PhysicalDrive1");
    device.queue(kMiniport, {ERROR_SUCCESS, ControllerReply(0x80010000, std::vector<BYTE>(512))}, "scsi0:");

    CQMX_SmiIoctl smi;
    ASSERT_EQ(smi.GetSmiDrvHandle(), 0);
    HANDLE drive = OpenSMART(1);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);

    // The offsets 1000 and 2000 give the three pages of one round different seeds, so mixed-up
    // pages would show.
    for (unsigned seed : {1u, 2u, 99u}) {
        // Identify data with a zero inside the model text and a full-width serial number.
        std::vector<BYTE> attributes = Pattern(seed), thresholds = Pattern(seed + 1000), identify = Pattern(seed + 2000);
        // Byte 2 * 27 + 9 = 63 is the high byte of its word. ATA text stores the first character
        // of each pair there, so this is model character 8 and at most eight characters come
        // before it.
        identify[2 * 27 + 9] = 0;
        // Each device gets its replies in the order of the calls below: attributes, thresholds,
        // identify.
        device.queue(kMiniport, {ERROR_SUCCESS, ControllerReply(0x80C30000, attributes)}, "scsi0:");
        device.queue(kMiniport, {ERROR_SUCCESS, ControllerReply(0x80C40000, thresholds)}, "scsi0:");
        device.queue(kMiniport, {ERROR_SUCCESS, ControllerReply(0x80C50000, identify)}, "scsi0:");
        device.queue(kReceive, {ERROR_SUCCESS, DriveReply(attributes)}, "PhysicalDrive1");
        device.queue(kReceive, {ERROR_SUCCESS, DriveReply(thresholds)}, "PhysicalDrive1");
        device.queue(kReceive, {ERROR_SUCCESS, DriveReply(identify)}, "PhysicalDrive1");

        SMARTATTRIBUTE viaController[30], viaDrive[30];
        SMARTATTRTHRESHOLD limitsController[30], limitsDrive[30];
        IDEVICEINFO infoController, infoDrive;
        ASSERT_EQ(smi.ReadSmiSMARTAttribute(1, viaController), 1);
        ASSERT_EQ(smi.ReadSmiSMARTAttributeThresholds(1, limitsController), 1);
        ASSERT_EQ(smi.GetSmiIdentifyDevice(1, &infoController), 1);
        ASSERT_NE(ReadSMARTAttribute(drive, viaDrive), 0);
        ASSERT_NE(ReadSMARTAttributeThresholds(drive, limitsDrive), 0);
        ASSERT_NE(GetIdentifyDevice(drive, &infoDrive), 0);

        EXPECT_EQ(std::memcmp(viaController, viaDrive, sizeof viaDrive), 0) << "seed " << seed;
        EXPECT_EQ(std::memcmp(limitsController, limitsDrive, sizeof limitsDrive), 0) << "seed " << seed;
        EXPECT_EQ(std::memcmp(&infoController, &infoDrive, sizeof infoDrive), 0) << "seed " << seed;
        EXPECT_NE(viaDrive[0].bAttrID | viaDrive[1].bAttrID, 0); // the pattern reached the records
    }
    CloseSMART(drive);
    smi.CloseSmiDrvHandle();
}

} // namespace
