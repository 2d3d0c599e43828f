// ATA commands carried by ATA PASS-THROUGH (16) as SCSI/ATA translation defines it, and the ATA
// registers coming back in the sense data. Pure functions: nothing here touches a device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hostdisks {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kCdbSize = 16;
using Cdb = std::array<std::uint8_t, kCdbSize>;

enum class AtaProtocol : std::uint8_t { NonData = 3, PioDataIn = 4 };

// The 28-bit register set of one command, as sent or as returned.
struct AtaRegisters {
    std::uint8_t features = 0;  // the error register on return
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;   // cylinder low
    std::uint8_t lbaHigh = 0;  // cylinder high
    std::uint8_t device = 0;
    std::uint8_t command = 0;  // the status register on return
    bool operator==(const AtaRegisters&) const = default;
};

struct AtaCommand {
    const char* name;
    AtaProtocol protocol;
    AtaRegisters registers;
    bool returnRegisters;  // CK_COND: the registers come back in the sense data
    bool readsMedia;       // may spin a sleeping disk up
    std::size_t sectors() const { return protocol == AtaProtocol::PioDataIn ? 1 : 0; }
};

AtaCommand identifyDevice();
AtaCommand smartReadData();
AtaCommand smartReadThresholds();
AtaCommand smartReturnStatus();
AtaCommand smartEnable();
AtaCommand smartDisable();
AtaCommand checkPowerMode();
AtaCommand standbyImmediate();
// IDLE with its standby timer: the disk spins down by itself after that long without commands.
AtaCommand idleWithStandbyTimer(unsigned seconds);
// The sector count of the standby timer for a period (0 switches it off): steps of 5 s up to 20 min,
// then of 30 min up to 5.5 h, rounded up so that the disk never sleeps earlier than asked.
std::uint8_t standbyTimerCount(unsigned seconds);

// The CDB of ATA PASS-THROUGH (16) for the command.
Cdb passThrough16(const AtaCommand& command);

// What the sense data says.
struct SenseInfo {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::optional<AtaRegisters> registers;  // from the ATA status return descriptor or the fixed form
};
inline constexpr std::uint8_t kSenseRecovered = 0x01;
inline constexpr std::uint8_t kSenseIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseAborted = 0x0B;

// Decodes descriptor (0x72/0x73) and fixed (0x70/0x71) sense data; nothing for anything else.
std::optional<SenseInfo> decodeSense(std::span<const std::uint8_t> sense);

// ATA status register bits.
inline constexpr std::uint8_t kStatusError = 0x01;
inline constexpr std::uint8_t kStatusFault = 0x20;

// The power modes CHECK POWER MODE reports in its count register.
enum class PowerMode { Standby, Idle, Active, Unknown };
PowerMode powerModeOf(std::uint8_t count);

// SMART data and threshold sectors end in a checksum byte: all 512 bytes add up to zero.
bool sectorChecksumOk(std::span<const std::uint8_t> sector);
// IDENTIFY data carries one only when byte 510 holds the signature A5.
bool identifyChecksumOk(std::span<const std::uint8_t> sector);

// Facts of IDENTIFY DEVICE data.
struct IdentifyFacts {
    std::string model, serial, firmware;  // blanks trimmed
    bool smartSupported = false;
    bool smartEnabled = false;
    std::uint64_t wwn = 0;  // 0 when the disk reports none
};
IdentifyFacts identifyFacts(std::span<const std::uint8_t> sector);

} // namespace hostdisks
