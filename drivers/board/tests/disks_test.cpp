// The mirror controller's miniport requests and the physical drives' SMART requests.
#include "board_fixture.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace board::testing {
namespace {

// Tests set the scenario by writing to board() and then send requests through serveRequest, so
// they check the reply a client would get as well as the state left behind.
class BoardDisks : public ::testing::Test, public SimFixture {
protected:
    // The reply room equals the request size, 28 header bytes plus `length`: function 0x03 with 84
    // data bytes sends 112 and allows 112 back. Tests that need the sizes to disagree use call()
    // directly.
    Reply port(std::uint32_t function, std::uint32_t drive, std::uint32_t length) {
        Bytes in = miniport(function, drive, length);
        return call("scsi2:", kScsiMiniport, in, static_cast<std::uint32_t>(in.size()));
    }
    // ReturnCode follows the header length (4 bytes), signature (8), timeout (4) and control code
    // (4), hence offset 20.
    static std::uint32_t returnCode(const Reply& r) { return getU32(r.bytes, 20); }
    static std::uint32_t dataU32(const Reply& r, std::size_t at) { return getU32(r.bytes, 28 + at); }
};

TEST_F(BoardDisks, ControllerAnswersOnItsPortOnlyWithTheFunctionEchoed) {
    Reply probe = port(0x01, 0, 0);
    ASSERT_EQ(probe.error, 0u);
    ASSERT_EQ(probe.bytes.size(), 28u);
    // The top byte 0x80 marks an answer, the next echoes function 0x01, and the low half is the
    // result.
    EXPECT_EQ(returnCode(probe), 0x80010000u);
    Bytes in = miniport(0x01, 0, 0);
    // Port 0 does resolve, or the error would be ERROR_DEVICE_NOT_CONNECTED; it is a port without
    // the mirror controller, which refuses the function.
    EXPECT_EQ(call("Scsi0:", kScsiMiniport, in, 28).error,
              static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(resolveDevice(board(), "scsi5:"));
    // A leading zero is refused, so "scsi02:" is not a second name for port 2.
    EXPECT_FALSE(resolveDevice(board(), "scsi02:"));
}

TEST_F(BoardDisks, MalformedMiniportRequestsAreRefused) {
    Bytes shortHeader(20, 0);
    EXPECT_EQ(call("scsi2:", kScsiMiniport, shortHeader, 28).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    // The request takes 28 + 84 = 112 bytes, but the reply has room for only 100.
    Bytes tooLong = miniport(0x03, 0, 84);
    EXPECT_EQ(call("scsi2:", kScsiMiniport, tooLong, 100).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    // Here the sizes agree, 28 + 40 = 68, but the data area is shorter than the 84 bytes function
    // 0x03 is given elsewhere.
    Bytes shortData = miniport(0x03, 0, 40);
    EXPECT_EQ(call("scsi2:", kScsiMiniport, shortData, 68).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    Bytes unsigned_ = miniport(0x01, 0, 0, "SCSIDISK");
    EXPECT_EQ(call("scsi2:", kScsiMiniport, unsigned_, 28).error,
              static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
    // From here the request itself succeeds and the refusal is in the header: top byte 0xC0
    // instead of 0x80, the function echoed, and a reason in the low half.
    EXPECT_EQ(returnCode(port(0x77, 0, 0)), 0xC0770001u); // unknown function
    EXPECT_EQ(returnCode(port(0xC2, 2, 2)), 0xC0C20002u); // no drive 2
}

TEST_F(BoardDisks, ArrayAndDeviceStatusFollowTheScenario) {
    Reply a = port(0x03, 0, 84);
    EXPECT_EQ(returnCode(a), 0x80030000u);
    EXPECT_EQ(dataU32(a, 4), 0u);
    // Progress is set before the status on purpose: 425 must stay hidden until status 3 makes it
    // count.
    board().mirror.rebuildPermille = 425;
    EXPECT_EQ(dataU32(port(0x03, 0, 84), 8), 0xFFFFFFFFu) << "no progress while no rebuild runs";
    board().mirror.status = 3;
    EXPECT_EQ(dataU32(port(0x03, 0, 84), 8), 425u);
    board().mirror.status = 4;
    board().mirror.active = 1;
    board().mirror.disks[1].state = 2;
    a = port(0x03, 0, 84);
    EXPECT_EQ(dataU32(a, 4), 4u);
    EXPECT_EQ(dataU32(a, 28), 1u);
    Reply d = port(0x04, 1, 88);
    EXPECT_EQ(returnCode(d), 0x80040000u); // the drive is not echoed
    // The member marked with state 2 still answers the status query; an absent disk shows as 255
    // in this same field.
    EXPECT_EQ(dataU32(d, 0), 0u);
    EXPECT_EQ(dataU32(d, 4), 2u);
    board().disks[0].present = false;
    d = port(0x04, 0, 88);
    EXPECT_EQ(dataU32(d, 0), 255u);
}

TEST_F(BoardDisks, AccessStatusReportsAccessOncePerQuery) {
    EXPECT_EQ(returnCode(port(0xB1, 0, 0)), 0x80B10001u);
    board().mirror.accessed = true;
    EXPECT_EQ(returnCode(port(0xB1, 0, 0)), 0x80B10000u);
    // The query before this one cleared the flag, so the same request now reports no access. The
    // order of these calls matters.
    EXPECT_EQ(returnCode(port(0xB1, 0, 0)), 0x80B10001u);
    // The request names drive 0 only, yet both disks must go to standby.
    EXPECT_EQ(returnCode(port(0xB0, 0, 0)), 0x80B00000u);
    EXPECT_TRUE(board().disks[0].standby);
    EXPECT_TRUE(board().disks[1].standby); // a mirrored pair stands down together
}

TEST_F(BoardDisks, DeviceStatusTellsStandbyAndOnlyADiskCommandWakesTheDisk) {
    board().disks[0].standby = board().disks[1].standby = true;
    EXPECT_EQ(dataU32(port(0x04, 0, 88), 80), 1u);
    EXPECT_EQ(returnCode(port(0x03, 0, 84)), 0x80030000u);
    EXPECT_TRUE(board().disks[0].standby) << "array and device status leave the disks asleep";
    EXPECT_EQ(returnCode(port(0xC3, 0, 512)), 0x80C30000u);
    EXPECT_FALSE(board().disks[0].standby);
    EXPECT_EQ(dataU32(port(0x04, 0, 88), 80), 0u);
    // Waking is per disk, unlike standby: reading drive 0 leaves drive 1 asleep, which the
    // IDENTIFY below relies on.
    EXPECT_TRUE(board().disks[1].standby);
    // The operating system's path: IDENTIFY spins the drive up too.
    Bytes identify(35, 0);
    // Bytes 0 to 3 hold the buffer size in little-endian order, so 0x00, 0x02 is 512; byte 9 is
    // the drive/head register and byte 10 the command, 0xEC for IDENTIFY.
    identify[0] = 0x00, identify[1] = 0x02, identify[9] = 0xA0, identify[10] = 0xEC;
    EXPECT_EQ(call("PhysicalDrive1", kSmartRcv, identify, 531).error, 0u);
    EXPECT_FALSE(board().disks[1].standby);
}

TEST_F(BoardDisks, SmartBehindTheControllerMatchesTheDrivesPages) {
    Reply status = port(0xC2, 0, 2);
    // A healthy drive returns the cylinder values 0x4F and 0xC2 unchanged; past a threshold they
    // become 0xF4 and 0x2C.
    EXPECT_EQ(returnCode(status), 0x80C20000u);
    EXPECT_EQ(status.bytes[28], 0x4F);
    EXPECT_EQ(status.bytes[29], 0xC2);
    // Reallocated sectors down to the threshold: the drive says so.
    board().disks[0].attributes[3].value = 5;
    status = port(0xC2, 0, 2);
    EXPECT_EQ(status.bytes[28], 0xF4);
    EXPECT_EQ(status.bytes[29], 0x2C);

    Reply page = port(0xC3, 0, 512);
    Reply drivePage = call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 531);
    ASSERT_EQ(drivePage.bytes.size(), 528u);
    // The same 512-byte page sits behind a 28-byte header in the controller's reply and a 16-byte
    // one in the drive's, so each is skipped before comparing.
    EXPECT_TRUE(std::equal(page.bytes.begin() + 28, page.bytes.end(), drivePage.bytes.begin() + 16));
    // Entries are 12 bytes long after a 2-byte revision, so entry 3 starts at 2 + 36 = 38. Its id
    // comes first and its value 3 bytes on, after two flag bytes.
    EXPECT_EQ(page.bytes[28 + 2 + 12 * 3], 5);     // id of entry 3
    EXPECT_EQ(page.bytes[28 + 2 + 12 * 3 + 3], 5); // its value
    Reply thresholds = port(0xC4, 1, 512);
    EXPECT_EQ(thresholds.bytes[28 + 2], 1);
    EXPECT_EQ(thresholds.bytes[28 + 3], 16);

    board().mirror.disks[1].state = 2; // a broken member does not answer
    EXPECT_EQ(returnCode(port(0xC3, 1, 512)), 0xC0C30003u);
}

TEST_F(BoardDisks, IdentifyCarriesTheScenariosDiskWithSwappedText) {
    Reply r = call("PhysicalDrive1", kSmartRcv, driveCommand(0x00, 0xEC, 0, 0), 531);
    ASSERT_EQ(r.error, 0u);
    // IDENTIFY data is numbered in 16-bit words, so word n is at byte 2n: cylinders in word 1, the
    // model text from word 27 (byte 54), the sector count in words 60 and 61 (byte 120), the Ultra
    // DMA modes in word 88 (bytes 176 and 177).
    const std::uint8_t* id = r.bytes.data() + 16;
    EXPECT_EQ(id[2] | (id[3] << 8), 16383); // cylinders
    EXPECT_EQ(id[54], 'X');                 // "QX-ATA..." with each pair exchanged
    EXPECT_EQ(id[55], 'Q');
    EXPECT_EQ(id[120] | (id[121] << 8) | (id[122] << 16) | (id[123] << 24), 78165360);
    EXPECT_EQ(id[177], 0x20); // Ultra DMA mode 5 selected
    // Eight bits wide so that the sum wraps at 256: the page's last byte is a checksum that brings
    // all 512 bytes to 0.
    std::uint8_t sum = 0;
    for (int i = 0; i < 512; ++i)
        sum = static_cast<std::uint8_t>(sum + id[i]);
    EXPECT_EQ(sum, 0);
}

TEST_F(BoardDisks, PhysicalDriveSmartRequests) {
    Reply v = call("PhysicalDrive0", kSmartGetVersion, {}, 24);
    ASSERT_EQ(v.bytes.size(), 24u);
    EXPECT_EQ(v.bytes[0], 1);
    EXPECT_EQ(call("PhysicalDrive0", kSmartGetVersion, {}, 20).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));

    // Feature 0xDA asks for the SMART status, which comes back in the registers after the 16-byte
    // header, with cylinder low and high at 3 and 4.
    Reply s = call("PhysicalDrive0", kSmartSend, driveCommand(0xDA, 0xB0, 0x4F, 0xC2, 0), 27);
    ASSERT_EQ(s.error, 0u);
    EXPECT_EQ(s.bytes[4], 0); // bDriverError
    EXPECT_EQ(s.bytes[16 + 3], 0x4F);
    EXPECT_EQ(s.bytes[16 + 4], 0xC2);
    board().disks[0].status = SmartStatus::Exceeded;
    s = call("PhysicalDrive0", kSmartSend, driveCommand(0xDA, 0xB0, 0x4F, 0xC2, 0), 27);
    EXPECT_EQ(s.bytes[16 + 3], 0xF4);

    // 0xD9 switches SMART off and 0xD8, further down, on again; without that the later reads would
    // fail for this reason and not their own.
    EXPECT_EQ(call("PhysicalDrive0", kSmartSend, driveCommand(0xD9, 0xB0, 0x4F, 0xC2, 0), 19).error, 0u);
    EXPECT_FALSE(board().disks[0].smartEnabled);
    Reply off = call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 531);
    EXPECT_EQ(off.error, kErrorIoDevice); // the drive aborts while SMART is off
    // The failed request still carries a reply body; at() makes the test fail cleanly with an
    // exception if it is empty.
    EXPECT_EQ(off.bytes.at(4), 1);        // SMART_IDE_ERROR
    EXPECT_EQ(call("PhysicalDrive0", kSmartSend, driveCommand(0xD8, 0xB0, 0x4F, 0xC2, 0), 19).error, 0u);
    EXPECT_EQ(call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 531).error, 0u);

    EXPECT_EQ(call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0), 100).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    // SMART commands need 0x4F and 0xC2 in the cylinder registers; with zeros the request is
    // refused before SMART data is read.
    EXPECT_EQ(call("PhysicalDrive0", kSmartRcv, driveCommand(0xD0, 0xB0, 0, 0), 531).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    // 0xD0 reads a data page, so it is accepted through kSmartRcv but not through kSmartSend,
    // whatever the reply room.
    EXPECT_EQ(call("PhysicalDrive0", kSmartSend, driveCommand(0xD0), 531).error,
              static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(call("PhysicalDrive0", 0x00070000, {}, 24).error,
              static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
}

TEST_F(BoardDisks, AnAbsentDiskCannotBeOpened) {
    // Only disk 1 is taken away: disk 0 must still resolve, while drive 2 fails because the board
    // has no such number.
    board().disks[1].present = false;
    EXPECT_FALSE(resolveDevice(board(), "PhysicalDrive1"));
    EXPECT_TRUE(resolveDevice(board(), "physicaldrive0"));
    EXPECT_FALSE(resolveDevice(board(), "PhysicalDrive2"));
}

} // namespace
} // namespace board::testing
