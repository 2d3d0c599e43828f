// The ATA layer: the exact CDBs, the sense data and the facts of IDENTIFY.
#include "ata.h"
#include "ata_device.h"
#include "ata_pages.h"

#include <gtest/gtest.h>

namespace hostdisks {
namespace {

// Writes the bytes as two-digit upper-case hex with single blanks between, so a failed comparison
// prints both CDBs in a form that can be read byte by byte.
std::string hexOf(const Cdb& cdb) {
    std::string s;
    char b[4];
    for (auto v : cdb) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += s.empty() ? "" : " ";
        s += b;
    }
    return s;
}

TEST(AtaCommands, PassThrough16CdbOfEveryCommand) {
    // byte 1: protocol << 1 (3 non-data, 4 PIO in); byte 2: CK_COND 20, T_DIR 08, BYTE_BLOCK 04,
    // T_LENGTH in the count 02; then features, count, LBA low/mid/high, device, command.
    struct Case {
        // Commands that read a sector have 08 in byte 1 (4 << 1) and 0E in byte 2 (08 + 04 + 02);
        // those without data have 06 (3 << 1). Byte 2 is 20 just for SMART return status and check
        // power mode, whose answers come back in the registers. The standby timer of 600 seconds
        // is 120 steps of 5 seconds, hence 78 in the count byte.
        AtaCommand command;
        const char* cdb;
    } cases[] = {
        {identifyDevice(), "85 08 0E 00 00 00 01 00 00 00 00 00 00 00 EC 00"},
        {smartReadData(), "85 08 0E 00 D0 00 01 00 01 00 4F 00 C2 00 B0 00"},
        {smartReadThresholds(), "85 08 0E 00 D1 00 01 00 01 00 4F 00 C2 00 B0 00"},
        {smartReturnStatus(), "85 06 20 00 DA 00 01 00 01 00 4F 00 C2 00 B0 00"},
        {smartEnable(), "85 06 00 00 D8 00 01 00 01 00 4F 00 C2 00 B0 00"},
        {smartDisable(), "85 06 00 00 D9 00 01 00 01 00 4F 00 C2 00 B0 00"},
        {checkPowerMode(), "85 06 20 00 00 00 00 00 00 00 00 00 00 00 E5 00"},
        {standbyImmediate(), "85 06 00 00 00 00 00 00 00 00 00 00 00 00 E0 00"},
        {idleWithStandbyTimer(600), "85 06 00 00 00 00 78 00 00 00 00 00 00 00 E3 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(passThrough16(c.command)), c.cdb) << c.command.name;
}

// Counts up to 240 are steps of 5 seconds and counts from 241 are steps of 1800 seconds, both
// rounded up: 6 seconds needs 2 steps, and 1201 seconds no longer fits the short steps, so it
// becomes 241, which is 1800 seconds. The scale ends at 251, or 11 * 1800 = 19800 seconds, and
// longer requests stay there.
TEST(AtaCommands, StandbyTimerNeverSleepsEarlierThanAsked) {
    struct {
        unsigned seconds;
        unsigned count;
    } cases[] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {300, 60}, {1200, 240}, {1201, 241}, {1800, 241},
                 {1801, 242}, {19800, 251}, {100000, 251}};
    for (auto c : cases) EXPECT_EQ(standbyTimerCount(c.seconds), c.count) << c.seconds;
}

TEST(AtaSense, DescriptorAndFixedFormsGiveTheRegisters) {
    // Byte 7 announces 14 more bytes, and the ATA return descriptor (09, length 0C) starts at byte
    // 8. Counted from the whole buffer, the error is byte 11, the count 13, LBA mid 17, LBA high
    // 19 and the status 21.
    const std::vector<std::uint8_t> descriptor = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x00,
                                                  0, 0xFF, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xA0, 0x50};
    auto d = decodeSense(descriptor);
    ASSERT_TRUE(d && d->registers);
    EXPECT_EQ(d->key, kSenseRecovered);
    EXPECT_EQ(d->registers->count, 0xFF);
    EXPECT_EQ(d->registers->lbaMid, 0x4F);
    EXPECT_EQ(d->registers->lbaHigh, 0xC2);
    // On an answer the command field holds the status register, here 0x50.
    EXPECT_EQ(d->registers->command, 0x50);

    // The fixed form packs the registers into other places: error, status and count in bytes 3, 4
    // and 6, LBA mid and high in bytes 10 and 11. The pair 00 1D in bytes 12 and 13 marks them as
    // ATA registers.
    std::vector<std::uint8_t> fixed(18, 0);
    fixed[0] = 0x70;
    fixed[2] = 0x01;
    fixed[3] = 0x00;   // error
    fixed[4] = 0x50;   // status
    fixed[6] = 0x00;   // count: standby
    fixed[10] = 0xF4;
    fixed[11] = 0x2C;
    fixed[12] = 0x00;
    fixed[13] = 0x1D;
    auto f = decodeSense(fixed);
    ASSERT_TRUE(f && f->registers);
    EXPECT_EQ(f->registers->lbaMid, 0xF4);
    EXPECT_EQ(f->registers->lbaHigh, 0x2C);
    EXPECT_EQ(powerModeOf(f->registers->count), PowerMode::Standby);
}

TEST(AtaSense, TruncatedOrForeignSenseIsNoRegisters) {
    EXPECT_FALSE(decodeSense({}));
    // Three bytes end before the eight-byte header does.
    EXPECT_FALSE(decodeSense(std::vector<std::uint8_t>{0x72, 0x01, 0x00}));
    EXPECT_FALSE(decodeSense(std::vector<std::uint8_t>(18, 0x00)));  // response code 0: not sense data
    // A descriptor that says it is longer than the buffer is not read.
    std::vector<std::uint8_t> cut = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 40, 0x09, 0x0C, 0, 0, 0, 0xFF};
    auto c = decodeSense(cut);
    // The header is complete, so there is still a result. Its length byte promises 48 bytes in all
    // where 14 exist, so the registers stay absent.
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->registers);
}

TEST(AtaSense, AnswersReadAsTheirFailure) {
    // The defaults describe a full sector without a transport error, so each case states only what
    // differs.
    auto answer = [](std::uint8_t status, std::vector<std::uint8_t> sense, int error = 0, std::size_t got = 512) {
        ScsiResult r;
        r.status = status;
        r.sense = std::move(sense);
        r.error = error;
        r.transferred = got;
        return r;
    };
    // Sense key 0B (aborted command) with 04 in the error register and 51 in the status register:
    // the disk itself turned the command down.
    const std::vector<std::uint8_t> aborted = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14, 0x09, 0x0C, 0, 0x04,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x51};
    // Fixed form with key 05 in byte 2 and 20 in byte 12, the SCSI answer for an unknown operation
    // code. It comes from the bridge, which is why the expected failure differs from a disk's
    // abort.
    const std::vector<std::uint8_t> invalidOpcode = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0};
    struct {
        const char* what;
        AtaCommand command;
        ScsiResult answer;
        // What counts as failure depends on the command as well as on the answer: good status with
        // no sense is enough for a page of data, but SMART return status answers in the registers,
        // so the same answer is NoRegisters there.
        AtaFailure failure;
    } cases[] = {
        {"a page", smartReadData(), answer(0, {}), AtaFailure::None},
        {"a short page", smartReadData(), answer(0, {}, 0, 200), AtaFailure::ShortData},
        {"the disk aborts", smartReadData(), answer(2, aborted), AtaFailure::DeviceError},
        {"a bridge without SAT", identifyDevice(), answer(2, invalidOpcode), AtaFailure::NoPassThrough},
        {"no SCSI node", identifyDevice(), answer(0, {}, ENOTTY), AtaFailure::NoPassThrough},
        {"no access", identifyDevice(), answer(0, {}, EACCES), AtaFailure::Transport},
        {"status without registers", smartReturnStatus(), answer(0, {}), AtaFailure::NoRegisters},
        {"check condition without sense", smartReturnStatus(), answer(2, {}), AtaFailure::Transport},
    };
    for (auto& c : cases) {
        // The buffer follows the command's sector count, so a command without data gets an empty
        // one.
        AtaOutcome o = interpretAnswer(c.command, c.answer, std::vector<std::uint8_t>(c.command.sectors() * 512, 0));
        EXPECT_EQ(o.failure, c.failure) << c.what << ": " << o.message;
        // A message is present exactly when the outcome is a failure.
        EXPECT_EQ(o.ok(), o.message.empty()) << c.what;
    }
    AtaOutcome o = interpretAnswer(smartReadData(), answer(2, aborted), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(o.registers.features, 0x04) << "the error register comes with the failure";
}

TEST(AtaIdentify, FactsOfTheRecordedDisk) {
    auto f = identifyFacts(testing::identifySector());
    EXPECT_EQ(f.model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(f.serial, "WD-WCC6Y3KA1234");
    EXPECT_EQ(f.firmware, "01.01A01");
    EXPECT_TRUE(f.smartSupported);
    EXPECT_TRUE(f.smartEnabled);
    EXPECT_EQ(f.wwn, 0x50014EE20C5D7A1Bull);
    // A zero WWN also clears its validity bit in word 87. Switching SMART off clears bit 0 of word
    // 85 and leaves the support bit in word 82, so the two facts must be read separately.
    auto off = identifyFacts(testing::identifySector({.smartEnabled = false, .wwn = 0}));
    EXPECT_TRUE(off.smartSupported);
    EXPECT_FALSE(off.smartEnabled);
    EXPECT_EQ(off.wwn, 0u);
}

TEST(AtaChecksums, SectorsAddUpToZero) {
    auto page = testing::smartDataSector();
    EXPECT_TRUE(sectorChecksumOk(page));
    page[100] ^= 1;
    EXPECT_FALSE(sectorChecksumOk(page));
    // The bytes add up to zero, yet a sector of the wrong length is still refused.
    EXPECT_FALSE(sectorChecksumOk(std::vector<std::uint8_t>(511, 0)));
    auto identify = testing::identifySector();
    EXPECT_TRUE(identifyChecksumOk(identify));
    // Byte 54 is the low byte of word 27, where the model text starts.
    identify[54] ^= 1;
    EXPECT_FALSE(identifyChecksumOk(identify));
    identify[510] = 0;  // no signature: an older disk without a checksum
    // Byte 54 is still altered, so this passes only because the checksum is skipped without the
    // signature.
    EXPECT_TRUE(identifyChecksumOk(identify));
}

} // namespace
} // namespace hostdisks
