// The mirror controller's miniport interface as its maker publishes it: IOCTL_SCSI_MINIPORT requests
// whose SRB_IO_CONTROL header is signed "SMDRIVER", the functions with the data each needs, the
// return codes and the layouts of the status records. The system's device library, the board's
// controller and the exporter build and read these requests through this one header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace smdriver {

// SRB_IO_CONTROL: HeaderLength, Signature[8], Timeout, ControlCode, ReturnCode, Length; then data.
inline constexpr std::size_t kHeaderLength = 28;
inline constexpr char kSignature[8] = {'S', 'M', 'D', 'R', 'I', 'V', 'E', 'R'};
namespace header {
inline constexpr std::size_t kHeaderLength = 0, kSignature = 4, kTimeout = 12, kControlCode = 16,
                             kReturnCode = 20, kLength = 24;
} // namespace header
inline constexpr std::uint32_t kTimeoutSeconds = 300;

inline constexpr std::uint32_t Probe = 0x01, ArrayStatus = 0x03, DeviceStatus = 0x04, Standby = 0xB0,
                               AccessStatus = 0xB1, EnableSmart = 0xC0, DisableSmart = 0xC1,
                               SmartStatus = 0xC2, ReadSmartAttributes = 0xC3, ReadSmartThresholds = 0xC4,
                               IdentifyDevice = 0xC5;

inline constexpr std::size_t kArrayStatusLength = 84, kDeviceStatusLength = 88, kSmartStatusLength = 2,
                             kPageLength = 512;

struct Function {
    std::uint32_t number;
    std::string_view name;
    std::uint32_t length; // the data area it needs
    bool perDrive;        // the low word of the control code names a drive
};

inline constexpr Function kFunctions[] = {
    {Probe, "Probe", 0, false},
    {ArrayStatus, "ArrayStatus", kArrayStatusLength, false},
    {DeviceStatus, "DeviceStatus", kDeviceStatusLength, true},
    {Standby, "Standby", 0, true},
    {AccessStatus, "AccessStatus", 0, false},
    {EnableSmart, "EnableSMART", 0, true},
    {DisableSmart, "DisableSMART", 0, true},
    {SmartStatus, "SMARTStatus", kSmartStatusLength, true},
    {ReadSmartAttributes, "ReadSMARTAttributes", kPageLength, true},
    {ReadSmartThresholds, "ReadSMARTThresholds", kPageLength, true},
    {IdentifyDevice, "IdentifyDevice", kPageLength, true},
};

constexpr const Function* find(std::uint32_t number) {
    for (const auto& f : kFunctions)
        if (f.number == number) return &f;
    return nullptr;
}

// ReturnCode: the function echoed with the top bit set when carried out (AccessStatus adds 1 when
// the disks were not accessed since the last query); 0xC0000000 | function << 16 | reason when not.
inline constexpr std::uint32_t kAnswered = 0x80000000u, kFailed = 0xC0000000u;
constexpr std::uint32_t answered(std::uint32_t function) {
    return kAnswered | (function << 16);
}
enum Reason : std::uint32_t { kDone = 0, kUnknownFunction = 1, kNoSuchDrive = 2, kAborted = 3 };
constexpr std::uint32_t failed(std::uint32_t function, Reason reason) {
    return kFailed | (function << 16) | reason;
}
inline constexpr std::uint32_t kNotAccessed = answered(AccessStatus) | 1;

// The fields of the array status, by their offset in its data; each a 32-bit word.
namespace array_status {
inline constexpr std::size_t kMembers = 0, kStatus = 4, kRebuildProgress = 8, kSectors = 12, kActive = 28;
// The rebuild progress (tenths of a percent) when no rebuild runs.
inline constexpr std::uint32_t kNoRebuildProgress = 0xFFFFFFFF;
} // namespace array_status
// The fields of a drive's device status, by their offset in its data: words, and texts of a fixed
// width.
namespace device_status {
inline constexpr std::size_t kType = 0, kState = 4, kSectors = 8, kPowerMode = 80;
inline constexpr std::size_t kModel = 12, kModelWidth = 40, kSerial = 52, kSerialWidth = 20, kFirmware = 72,
                             kFirmwareWidth = 8;
inline constexpr std::uint32_t kStandby = 1; // the power mode of a disk spun down; 0 active
} // namespace device_status

inline void putWord(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Writes the signed header of a request for `function` on `drive` (0 where the function names none)
// with `length` data bytes into the first kHeaderLength bytes of `request`, and zeroes its data.
inline void writeRequest(std::span<std::uint8_t> request, std::uint32_t function, std::uint32_t drive,
                         std::uint32_t length) {
    std::memset(request.data(), 0, request.size());
    putWord(request, header::kHeaderLength, kHeaderLength);
    std::memcpy(request.data() + header::kSignature, kSignature, sizeof kSignature);
    putWord(request, header::kTimeout, kTimeoutSeconds);
    putWord(request, header::kControlCode, (function << 16) | drive);
    putWord(request, header::kLength, length);
}

// Writes the header of a reply as the controller leaves it (tests answer in its place): the
// header's length, the signature, `returnCode` and `length`, into the first kHeaderLength bytes.
inline void writeReply(std::span<std::uint8_t> reply, std::uint32_t returnCode, std::uint32_t length) {
    putWord(reply, header::kHeaderLength, kHeaderLength);
    std::memcpy(reply.data() + header::kSignature, kSignature, sizeof kSignature);
    putWord(reply, header::kReturnCode, returnCode);
    putWord(reply, header::kLength, length);
}

} // namespace smdriver
