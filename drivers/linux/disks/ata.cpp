/*
 * Builds the register sets of ATA commands, packs them into SCSI command blocks and interprets
 * what a disk sends back. A command comes from one of the small builder functions and goes through
 * passThrough16. After the transfer, which the caller performs, decodeSense recovers the returned
 * registers, and the count among them is what powerModeOf expects. Returned data sectors have
 * their own checks, and the checksum functions are separate from identifyFacts, which doesn't call
 * them. No state is kept between calls.
 */
#include "ata.h"

#include <algorithm>
#include <numeric>

namespace hostdisks {
namespace {

constexpr std::uint8_t kPassThrough16 = 0x85;
constexpr std::uint8_t kSmart = 0xB0;

// The values 4F and C2 in the LBA registers are the signature that SMART commands must carry; a
// disk rejects the command without them. The feature register selects the operation, since all of
// them share one command code.
AtaCommand smart(const char* name, std::uint8_t feature, AtaProtocol protocol, bool returnRegisters) {
    AtaRegisters r;
    r.features = feature;
    r.count = 1;
    r.lbaLow = 1;
    r.lbaMid = 0x4F;
    r.lbaHigh = 0xC2;
    r.command = kSmart;
    return {name, protocol, r, returnRegisters, true};
}

AtaCommand simple(const char* name, std::uint8_t command, bool returnRegisters, bool readsMedia) {
    AtaRegisters r;
    r.command = command;
    return {name, AtaProtocol::NonData, r, returnRegisters, readsMedia};
}

// ATA strings hold the first character of each pair in the high byte of a little-endian word, so
// the bytes are swapped: "TS" in the sector reads as "ST". The span must reach to the end of the
// last word, which identifyFacts ensures by checking the sector size first.
std::string text(std::span<const std::uint8_t> s, std::size_t firstWord, std::size_t words) {
    std::string t;
    for (std::size_t i = 0; i < words; ++i) {
        t += static_cast<char>(s[2 * (firstWord + i) + 1]);
        t += static_cast<char>(s[2 * (firstWord + i)]);
    }
    // The explicit length of 2 is needed, as a plain literal would end at the NUL and only blanks
    // would be trimmed.
    std::size_t end = t.find_last_not_of(std::string(" \0", 2));
    std::size_t begin = t.find_first_not_of(' ');
    return end == std::string::npos || begin > end ? std::string() : t.substr(begin, end - begin + 1);
}

} // namespace

AtaCommand identifyDevice() {
    AtaRegisters r;
    r.count = 1;
    r.command = 0xEC;
    // Many disks answer IDENTIFY from memory, but some spin up for it.
    return {"IDENTIFY DEVICE", AtaProtocol::PioDataIn, r, false, true};
}
AtaCommand smartReadData() { return smart("SMART READ DATA", 0xD0, AtaProtocol::PioDataIn, false); }
AtaCommand smartReadThresholds() { return smart("SMART READ THRESHOLDS", 0xD1, AtaProtocol::PioDataIn, false); }
// The verdict comes back in the LBA mid and high registers and not as data, so the registers must
// be requested.
AtaCommand smartReturnStatus() { return smart("SMART RETURN STATUS", 0xDA, AtaProtocol::NonData, true); }
AtaCommand smartEnable() { return smart("SMART ENABLE OPERATIONS", 0xD8, AtaProtocol::NonData, false); }
AtaCommand smartDisable() { return smart("SMART DISABLE OPERATIONS", 0xD9, AtaProtocol::NonData, false); }
// The answer is in the count register, hence the returned registers. It is marked as not reading
// media, because asking must not wake the disk it asks about.
AtaCommand checkPowerMode() { return simple("CHECK POWER MODE", 0xE5, true, false); }
AtaCommand standbyImmediate() { return simple("STANDBY IMMEDIATE", 0xE0, false, false); }

AtaCommand idleWithStandbyTimer(unsigned seconds) {
    AtaCommand c = simple("IDLE", 0xE3, false, false);
    c.registers.count = standbyTimerCount(seconds);
    return c;
}

std::uint8_t standbyTimerCount(unsigned seconds) {
    if (seconds == 0) return 0;
    // 1 s rounds up to one step of 5 s, and 1200 s gives 240, the last value of this range.
    if (seconds <= 240 * 5) return static_cast<std::uint8_t>((seconds + 4) / 5);
    constexpr unsigned kHalfHour = 30 * 60;
    // 1201 s rounds up to one half hour and gives 241; 3600 s makes two and gives 242. With the
    // cap at 11 the result never exceeds 251.
    unsigned halves = (seconds + kHalfHour - 1) / kHalfHour;
    if (halves > 11) halves = 11;  // the longest the register can say, 5.5 hours
    return static_cast<std::uint8_t>(240 + halves);
}

Cdb passThrough16(const AtaCommand& c) {
    Cdb cdb{};
    cdb[0] = kPassThrough16;
    // The protocol sits above the EXTEND bit: PIO data-in, 4, becomes 0x08 and non-data, 3,
    // becomes 0x06.
    cdb[1] = static_cast<std::uint8_t>(static_cast<unsigned>(c.protocol) << 1);  // 28-bit: EXTEND 0
    if (c.protocol == AtaProtocol::PioDataIn) {
        // T_DIR from the device, BYTE_BLOCK in sectors, T_LENGTH in the count register.
        cdb[2] = 0x08 | 0x04 | 0x02;
    }
    // This must be OR-ed in after the assignment above, which would otherwise wipe it. A data-in
    // command without it has 0x0E in this byte, a non-data command with it has 0x20.
    if (c.returnRegisters) cdb[2] |= 0x20;  // CK_COND
    const AtaRegisters& r = c.registers;
    // The bytes skipped here are the high halves used by 48-bit commands and stay zero.
    cdb[4] = r.features;
    cdb[6] = r.count;
    cdb[8] = r.lbaLow;
    cdb[10] = r.lbaMid;
    cdb[12] = r.lbaHigh;
    cdb[13] = r.device;
    cdb[14] = r.command;
    return cdb;
}

std::optional<SenseInfo> decodeSense(std::span<const std::uint8_t> s) {
    if (s.size() < 8) return std::nullopt;
    // The top bit is a separate flag in fixed sense data, so it is masked off before the format is
    // compared.
    const std::uint8_t code = s[0] & 0x7F;
    SenseInfo info;
    if (code == 0x72 || code == 0x73) {
        info.key = s[1] & 0x0F;
        info.asc = s[2];
        info.ascq = s[3];
        // Descriptors follow the 8-byte header; byte 7 says how many bytes they take.
        std::size_t end = std::min<std::size_t>(s.size(), 8 + static_cast<std::size_t>(s[7]));
        for (std::size_t at = 8; at + 2 <= end;) {
            // The length includes the two header bytes, so it is at least 2 and the loop always
            // advances. A descriptor that runs past the end stops the walk, and what was decoded
            // before it is kept.
            std::size_t length = 2 + static_cast<std::size_t>(s[at + 1]);
            if (at + length > end) break;
            // At least 14 bytes are required because the status is read at offset 13. The offsets
            // left out hold the high halves of 48-bit registers.
            if (s[at] == 0x09 && length >= 14) {
                AtaRegisters r;
                r.features = s[at + 3];  // error
                r.count = s[at + 5];
                r.lbaLow = s[at + 7];
                r.lbaMid = s[at + 9];
                r.lbaHigh = s[at + 11];
                r.device = s[at + 12];
                r.command = s[at + 13];  // status
                info.registers = r;
            }
            at += length;
        }
        return info;
    }
    if (code == 0x70 || code == 0x71) {
        // The additional sense codes are in bytes 12 and 13, so a shorter buffer can't be decoded
        // in this format.
        if (s.size() < 14) return std::nullopt;
        info.key = s[2] & 0x0F;
        info.asc = s[12];
        info.ascq = s[13];
        // ATA PASS-THROUGH information in the fixed form: error, status, device, count in the
        // information field, the LBA bytes in the command-specific field.
        if (info.asc == 0x00 && info.ascq == 0x1D) {
            AtaRegisters r;
            r.features = s[3];
            r.command = s[4];
            r.device = s[5];
            r.count = s[6];
            r.lbaLow = s[9];
            r.lbaMid = s[10];
            r.lbaHigh = s[11];
            info.registers = r;
        }
        return info;
    }
    return std::nullopt;
}

PowerMode powerModeOf(std::uint8_t count) {
    switch (count) {
    case 0x00:
    case 0x01:
    case 0x40:  // NV cache power mode, spindle down
    case 0x41: return PowerMode::Standby;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: return PowerMode::Idle;
    case 0xFF: return PowerMode::Active;
    default: return PowerMode::Unknown;
    }
}

bool sectorChecksumOk(std::span<const std::uint8_t> s) {
    if (s.size() != kSectorSize) return false;
    // The sum is made in unsigned and then cut to its low byte, which is the addition modulo 256
    // that the checksum is defined by.
    return static_cast<std::uint8_t>(std::accumulate(s.begin(), s.end(), 0u)) == 0;
}

bool identifyChecksumOk(std::span<const std::uint8_t> s) {
    if (s.size() != kSectorSize) return false;
    // Without the signature there is nothing to verify and the sector passes, so true doesn't
    // prove that the data is intact.
    return s[510] != 0xA5 || sectorChecksumOk(s);
}

IdentifyFacts identifyFacts(std::span<const std::uint8_t> s) {
    IdentifyFacts f;
    // A sector of the wrong size gives empty facts: blank strings, no SMART and a WWN of 0.
    if (s.size() != kSectorSize) return f;
    // Words are little-endian: the bytes 34 12 make 0x1234.
    auto word = [&](std::size_t n) { return static_cast<unsigned>(s[2 * n] | (s[2 * n + 1] << 8)); };
    f.serial = text(s, 10, 10);
    f.firmware = text(s, 23, 4);
    f.model = text(s, 27, 20);
    // 0000 and FFFF mean the word is not filled in.
    auto filled = [](unsigned w) { return w != 0 && w != 0xFFFF; };
    f.smartSupported = filled(word(82)) && (word(82) & 0x0001);
    // Support and enablement are separate bits, so a disk can have SMART and still have it
    // switched off.
    f.smartEnabled = filled(word(85)) && (word(85) & 0x0001);
    // Word 87 counts only with bit 14 set and bit 15 clear; bit 8 says the WWN is there.
    if ((word(87) & 0xC000) == 0x4000 && (word(87) & 0x0100)) {
        // Word 108 holds the most significant 16 bits, so each step shifts the earlier words up to
        // make room.
        for (std::size_t n = 108; n <= 111; ++n) f.wwn = (f.wwn << 16) | word(n);
    }
    return f;
}

} // namespace hostdisks
