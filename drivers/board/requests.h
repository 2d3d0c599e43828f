// The request layouts of the physical drives' SMART requests and of the mirror controller's
// miniport, apart from what answers them: the simulated board here, the host's disks and md
// arrays in the Linux owner. Both answer byte for byte alike because both go through this code.
#pragma once

#include <cstdint>
#include <ntddscsi.h>
#include <protocols/smdriver.h>
#include <span>
#include <string>
#include <vector>

namespace board {

using Bytes = std::vector<std::uint8_t>;

struct Reply {
    std::uint32_t error = 0;
    std::vector<std::uint8_t> bytes;  // never more than the reply size asked for
    std::string operation;            // name of the request for the journal
};

// Win32 results a driver gives that the platform header does not name.
inline constexpr std::uint32_t kErrorIoDevice = 1117;
inline constexpr std::uint32_t kErrorCrc = 23;

// What a drive did with one ATA command of the SMART requests.
struct DriveAnswer {
    std::uint32_t error = 0;       // Win32 error of the request; 0 when carried out
    std::uint8_t driverError = 0;  // DRIVERSTATUS.bDriverError
    std::uint8_t ideError = 0;     // the ATA error register
    Bytes data;                    // a 512-byte page, or the cylinder low/high registers of RETURN STATUS
};

// DRIVERSTATUS.bDriverError values.
inline constexpr std::uint8_t kSmartIdeError = 1;
inline constexpr std::uint8_t kSmartInvalidCommand = 3;
inline constexpr std::uint8_t kSmartInvalidRegister = 8;
inline constexpr std::uint8_t kAtaAbort = 0x04;

DriveAnswer driveFailure(std::uint32_t error, std::uint8_t driverError, std::uint8_t ideError);

// One physical drive as the operating system's SMART interface reaches it.
class SmartDrive {
public:
    virtual ~SmartDrive() = default;
    // False for a disk the SMART interface cannot drive (not ATA): SMART_GET_VERSION then fails.
    virtual bool smartInterface() = 0;
    virtual DriveAnswer identify() = 0;
    // The SMART sub-commands D0, D1 (pages), D8, D9 (switch), DA (status registers).
    virtual DriveAnswer smart(std::uint8_t feature) = 0;
};

// SMART_GET_VERSION, SMART_SEND_DRIVE_COMMAND and SMART_RCV_DRIVE_DATA for drive number `index`.
Reply smartDriveRequest(SmartDrive& drive, int index, std::uint32_t code, const Bytes& in, std::uint32_t outSize);

// Failures the controller reports in ReturnCode: 0xC0000000 | function << 16 | reason.
using MiniportReason = smdriver::Reason;
inline constexpr MiniportReason kMiniportDone = smdriver::kDone,
                                kUnknownFunction = smdriver::kUnknownFunction,
                                kNoSuchDrive = smdriver::kNoSuchDrive, kAborted = smdriver::kAborted;

inline constexpr std::size_t kArrayStatusLength = smdriver::kArrayStatusLength;
inline constexpr std::size_t kDeviceStatusLength = smdriver::kDeviceStatusLength;
inline constexpr std::uint32_t kNoRebuildProgress = smdriver::array_status::kNoRebuildProgress;
namespace array_status = smdriver::array_status;
namespace device_status = smdriver::device_status;

// The mirror's numbers by the names scenarios, hwsim show and the journal give them.
struct NamedValue {
    const char* name;
    int value;
};
std::span<const NamedValue> arrayStatusNames();  // "good" (0) to "dead" (5)
std::span<const NamedValue> deviceTypeNames();   // "disk" (0), "cdrom", "unknown", "none" (255)
std::span<const NamedValue> deviceStateNames();  // "good" (0), "no-device", "broken"
const char* arrayStatusName(int status);         // "error" for a number without a name
// A member as people know it: a disk by its state, any other device by its type.
const char* memberName(int type, int state);
// The array's drives by their place: "master" (0), "slave" (1), else the number.
std::string driveName(int drive);

// The mirror controller behind the "SMDRIVER" miniport; drives are 0 (master) and 1 (slave).
class MirrorController {
public:
    virtual ~MirrorController() = default;
    // Fills the zeroed 84 bytes (array_status): members, array status, rebuild progress (tenths of a
    // percent, kNoRebuildProgress when none), sectors, active drive.
    virtual void arrayStatus(std::span<std::uint8_t> data) = 0;
    // Fills the zeroed 88 bytes (device_status): type, state, sectors, model, serial, firmware,
    // power mode.
    virtual void deviceStatus(int drive, std::span<std::uint8_t> data) = 0;
    virtual MiniportReason standby(int drive) = 0;
    // Whether the disks were accessed since the last query (and forgets it).
    virtual bool takeAccessed() = 0;
    // Functions C0 to C5 for one drive; `data` is the zeroed data area of the request.
    virtual MiniportReason smart(int drive, std::uint32_t function, std::span<std::uint8_t> data) = 0;
};

inline constexpr std::uint32_t kIoctlScsiMiniport = IOCTL_SCSI_MINIPORT;

// One IOCTL_SCSI_MINIPORT request to the controller.
Reply miniportRequest(MirrorController& controller, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
// Such a request as the system sends it: the header signed "SMDRIVER" and `length` zeroed data bytes.
Bytes miniportRequestBytes(std::uint32_t function, std::uint32_t drive, std::uint32_t length);

// Little-endian helpers shared by the device files.
inline void putU16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The number in a device name "<prefix><decimal><suffix>" (any case, no leading zero, at most
// maxDigits digits), e.g. "PhysicalDrive1" or "Scsi2:"; -1 for any other name.
int numberedDevice(const std::string& name, const std::string& prefix, const std::string& suffix, std::size_t maxDigits);

// Copies text into a fixed field, cut at its width; the rest of the field stays as it is.
void putText(std::span<std::uint8_t> b, std::size_t at, std::size_t width, const std::string& text);

// What a request asked and what its answer says, for people reading the journal ("DOUT1 on",
// "drive 0", "+12V +11.977 V, ..."); empty where there is nothing to tell beyond the operation.
struct Essentials {
    std::string request, reply;
};
Essentials describeDriverRequest(std::uint32_t code, const Bytes& in, const Bytes& reply);
Essentials describePortRequest(const Bytes& in, const Bytes& reply);
Essentials describeDiskRequest(std::uint32_t code, const Bytes& in, const Bytes& reply);
// Any of the three, by the request's code.
Essentials describeRequest(std::uint32_t code, const Bytes& in, const Bytes& reply);

// The journal's names of a drive's and of the miniport's requests; empty for a code they do not know.
std::string diskOperationName(std::uint32_t code);
std::string portOperationName(std::uint32_t code, const Bytes& in);

} // namespace board
