// The physical drives "\\.\PhysicalDrive0" and "1": the operating system's SMART requests.
#include "devices.h"
#include "disk_pages.h"

#include <windows.h>

namespace board {
namespace {

constexpr std::uint32_t kSmartGetVersion = 0x00074080;
constexpr std::uint32_t kSmartSendDriveCommand = 0x0007C084;
constexpr std::uint32_t kSmartRcvDriveData = 0x0007C088;

// SENDCMDINPARAMS without its one-byte buffer; SENDCMDOUTPARAMS up to its data.
constexpr std::size_t kCommandSize = 32;
constexpr std::size_t kReplyHeader = 16;
constexpr std::size_t kRegistersSize = 8;

// DRIVERSTATUS.bDriverError values.
constexpr std::uint8_t kSmartIdeError = 1;
constexpr std::uint8_t kSmartInvalidCommand = 3;
constexpr std::uint8_t kSmartInvalidRegister = 8;
constexpr std::uint8_t kAtaAbort = 0x04;

Reply withStatus(std::uint32_t error, std::uint8_t driverError, std::uint8_t ideError, std::uint32_t outSize) {
    Reply r;
    r.error = error;
    if (outSize >= kReplyHeader) {
        r.bytes.assign(kReplyHeader, 0);
        r.bytes[4] = driverError;
        r.bytes[5] = ideError;
    }
    return r;
}

Reply dataReply(const Bytes& data) {
    Reply r;
    r.bytes.assign(kReplyHeader, 0);
    putU32(r.bytes, 0, static_cast<std::uint32_t>(data.size()));
    r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    return r;
}

} // namespace

std::string diskOperationName(std::uint32_t code) {
    if (code == kSmartGetVersion) return "SMART_GET_VERSION";
    if (code == kSmartRcvDriveData) return "SMART_RCV_DRIVE_DATA";
    if (code == kSmartSendDriveCommand) return "SMART_SEND_DRIVE_COMMAND";
    return {};
}

Reply diskRequest(Model& sim, int index, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    Disk& disk = sim.board().disks[static_cast<std::size_t>(index)];
    if (code == kSmartGetVersion) {
        Reply r;
        r.operation = "SMART_GET_VERSION";
        if (outSize < 24) {
            r.error = ERROR_INVALID_PARAMETER;
            return r;
        }
        r.bytes.assign(24, 0);
        r.bytes[0] = 1;                                      // bVersion
        r.bytes[1] = 1;                                      // bRevision
        r.bytes[3] = static_cast<std::uint8_t>(1u << index); // bIDEDeviceMap
        putU32(r.bytes, 4, 0x00000005);                      // CAP_ATA_ID_CMD | CAP_SMART_CMD
        return r;
    }
    if (code != kSmartSendDriveCommand && code != kSmartRcvDriveData) {
        Reply r;
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    const bool receive = code == kSmartRcvDriveData;
    const char* name = receive ? "SMART_RCV_DRIVE_DATA" : "SMART_SEND_DRIVE_COMMAND";
    if (in.size() < kCommandSize || outSize < kReplyHeader) {
        Reply r;
        r.operation = name;
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    const std::uint8_t features = in[4], cylLow = in[7], cylHigh = in[8], command = in[10];
    const bool smartCommand = command == 0xB0;
    auto fail = [&](std::uint32_t error, std::uint8_t driverError, std::uint8_t ideError) {
        Reply r = withStatus(error, driverError, ideError, outSize);
        r.operation = name;
        return r;
    };
    if (smartCommand && (cylLow != 0x4F || cylHigh != 0xC2)) return fail(ERROR_INVALID_PARAMETER, kSmartInvalidRegister, 0);

    Reply r;
    if (!receive && smartCommand && (features == 0xD8 || features == 0xD9)) {
        disk.smartEnabled = features == 0xD8;
        r = dataReply({});
    } else if (!receive && smartCommand && features == 0xDA) {
        if (outSize < kReplyHeader + kRegistersSize) return fail(ERROR_INVALID_PARAMETER, 0, 0);
        if (!disk.smartEnabled) return fail(kErrorIoDevice, kSmartIdeError, kAtaAbort);
        auto [low, high] = smartStatusRegisters(disk);
        // The returned IDEREGS: features, count, number, cylinder low, cylinder high, drive/head, status.
        r = dataReply({0xDA, 0x01, 0x01, low, high, 0xA0, 0x50, 0x00});
    } else if (receive && (command == 0xEC || (smartCommand && (features == 0xD0 || features == 0xD1)))) {
        if (outSize < kReplyHeader + kSectorSize) return fail(ERROR_INVALID_PARAMETER, 0, 0);
        if (command == 0xEC) {
            r = dataReply(identifyPage(disk));
        } else {
            if (!disk.smartEnabled) return fail(kErrorIoDevice, kSmartIdeError, kAtaAbort);
            r = dataReply(features == 0xD0 ? attributePage(disk) : thresholdPage(disk));
        }
    } else {
        return fail(ERROR_INVALID_PARAMETER, kSmartInvalidCommand, 0);
    }
    r.operation = name;
    return r;
}

} // namespace board
