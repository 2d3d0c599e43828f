// IOCTL_SCSI_MINIPORT with an SRB_IO_CONTROL header signed "SMDRIVER": the framing, the function
// table and the return codes of the mirror controller, whoever stands behind it.
#include "requests.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace board {
namespace {

constexpr std::size_t kHeaderLength = 28;
constexpr char kSignature[8] = {'S', 'M', 'D', 'R', 'I', 'V', 'E', 'R'};

struct Function {
    std::uint32_t number;
    const char* name;
    std::uint32_t length;  // the data area it needs
    bool perDrive;
};

constexpr Function kFunctions[] = {
    {0x01, "Probe", 0, false},          {0x03, "ArrayStatus", kArrayStatusLength, false},
    {0x04, "DeviceStatus", kDeviceStatusLength, true},   {0xB0, "Standby", 0, true},
    {0xB1, "AccessStatus", 0, false},   {0xC0, "EnableSMART", 0, true},
    {0xC1, "DisableSMART", 0, true},    {0xC2, "SMARTStatus", 2, true},
    {0xC3, "ReadSMARTAttributes", 512, true}, {0xC4, "ReadSMARTThresholds", 512, true},
    {0xC5, "IdentifyDevice", 512, true},
};

constexpr NamedValue kArrayNames[] = {{"good", 0},       {"no-device", 1}, {"not-configured", 2},
                                      {"rebuilding", 3}, {"reduced", 4},   {"dead", 5}};
constexpr NamedValue kTypeNames[] = {{"disk", 0}, {"cdrom", 1}, {"unknown", 254}, {"none", 255}};
constexpr NamedValue kStateNames[] = {{"good", 0}, {"no-device", 1}, {"broken", 2}};

const char* nameOf(std::span<const NamedValue> names, int value, const char* otherwise) {
    for (const auto& [name, v] : names)
        if (v == value) return name;
    return otherwise;
}

} // namespace

std::span<const NamedValue> arrayStatusNames() { return kArrayNames; }
std::span<const NamedValue> deviceTypeNames() { return kTypeNames; }
std::span<const NamedValue> deviceStateNames() { return kStateNames; }

const char* arrayStatusName(int status) { return nameOf(kArrayNames, status, "error"); }

const char* memberName(int type, int state) {
    if (type == 0) return nameOf(kStateNames, state, "error");
    return nameOf(kTypeNames, type, "other");
}

std::string driveName(int drive) { return drive == 0 ? "master" : drive == 1 ? "slave" : std::to_string(drive); }

Reply miniportRequest(MirrorController& controller, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    Reply r;
    if (code != kIoctlScsiMiniport) {
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    r.operation = "IOCTL_SCSI_MINIPORT";
    if (in.size() < kHeaderLength || outSize < kHeaderLength || getU32(in, 0) != kHeaderLength) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    std::uint64_t length = getU32(in, 24);
    if (kHeaderLength + length > in.size() || kHeaderLength + length > outSize) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    if (std::memcmp(in.data() + 4, kSignature, sizeof kSignature) != 0) {
        r.error = ERROR_INVALID_FUNCTION;  // not this miniport's request
        return r;
    }
    const std::uint32_t controlCode = getU32(in, 16);
    const std::uint32_t number = controlCode >> 16;
    const int drive = static_cast<int>(controlCode & 0xFFFF);
    const Function* fn = nullptr;
    for (const auto& f : kFunctions)
        if (f.number == number) fn = &f;
    if (fn) {
        r.operation += std::string(" ") + fn->name;
        if (length < fn->length) {
            r.error = ERROR_INVALID_PARAMETER;
            return r;
        }
    }

    Bytes out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(kHeaderLength));
    out.resize(kHeaderLength + length, 0);
    std::span<std::uint8_t> data(out.data() + kHeaderLength, static_cast<std::size_t>(length));
    std::uint32_t returnCode = 0x80000000u | (number << 16);
    MiniportReason reason = kMiniportDone;
    if (!fn) {
        reason = kUnknownFunction;
    } else if (fn->perDrive && (drive < 0 || drive > 1)) {
        reason = kNoSuchDrive;
    } else {
        switch (number) {
        case 0x01: break;
        case 0x03: controller.arrayStatus(data.first(kArrayStatusLength)); break;
        case 0x04: controller.deviceStatus(drive, data.first(kDeviceStatusLength)); break;
        case 0xB0: reason = controller.standby(drive); break;
        case 0xB1:
            if (!controller.takeAccessed()) returnCode |= 1;  // no access since the last query
            break;
        default: reason = controller.smart(drive, number, data.first(fn->length)); break;
        }
    }
    if (reason != kMiniportDone) returnCode = 0xC0000000u | (number << 16) | reason;
    putU32(out, 20, returnCode);
    r.bytes = std::move(out);
    return r;
}

Bytes miniportRequestBytes(std::uint32_t function, std::uint32_t drive, std::uint32_t length) {
    Bytes b(kHeaderLength + length, 0);
    putU32(b, 0, kHeaderLength);
    std::memcpy(b.data() + 4, kSignature, sizeof kSignature);
    putU32(b, 12, 300);
    putU32(b, 16, (function << 16) | drive);
    putU32(b, 24, length);
    return b;
}

std::string portOperationName(std::uint32_t code, const Bytes& in) {
    if (code != kIoctlScsiMiniport) return {};
    std::string name = "IOCTL_SCSI_MINIPORT";
    if (in.size() >= kHeaderLength && std::memcmp(in.data() + 4, kSignature, sizeof kSignature) == 0) {
        const std::uint32_t number = getU32(in, 16) >> 16;
        for (const auto& f : kFunctions)
            if (f.number == number) name += std::string(" ") + f.name;
    }
    return name;
}

Essentials describePortRequest(const Bytes& in, const Bytes& out) {
    Essentials e;
    if (in.size() < kHeaderLength || std::memcmp(in.data() + 4, kSignature, sizeof kSignature) != 0) return e;
    const std::uint32_t controlCode = getU32(in, 16);
    for (const auto& f : kFunctions)
        if (f.number == controlCode >> 16 && f.perDrive) e.request = "drive " + std::to_string(controlCode & 0xFFFF);
    if (out.size() < kHeaderLength) return e;
    const std::uint32_t returnCode = getU32(out, 20);
    static constexpr const char* kReasons[] = {"done", "unknown function", "no such drive", "aborted"};
    if ((returnCode & 0xC0000000u) == 0xC0000000u) {
        std::uint32_t reason = returnCode & 0xFFFF;
        e.reply = std::string("failed: ") + (reason < 4 ? kReasons[reason] : "reason " + std::to_string(reason));
    } else if (controlCode >> 16 == 0x03 && out.size() >= kHeaderLength + kArrayStatusLength) {
        namespace at = array_status;
        std::span<const std::uint8_t> data(out.data() + kHeaderLength, kArrayStatusLength);
        e.reply = arrayStatusName(static_cast<int>(getU32(data, at::kStatus)));
        const std::uint32_t progress = getU32(data, at::kRebuildProgress);
        if (progress != kNoRebuildProgress) {
            char percent[32];
            std::snprintf(percent, sizeof percent, " %.1f %%", progress / 10.0);
            e.reply += percent;
        }
        const std::uint32_t members = getU32(data, at::kMembers);
        e.reply += ", " + std::to_string(members) + (members == 1 ? " member" : " members") + ", active " +
                   driveName(static_cast<int>(getU32(data, at::kActive)));
    } else if (controlCode >> 16 == 0x04 && out.size() >= kHeaderLength + kDeviceStatusLength) {
        namespace at = device_status;
        std::span<const std::uint8_t> data(out.data() + kHeaderLength, kDeviceStatusLength);
        const int type = static_cast<int>(getU32(data, at::kType));
        e.reply = memberName(type, static_cast<int>(getU32(data, at::kState)));
        if (type == 0) e.reply += getU32(data, at::kPowerMode) == at::kStandby ? ", standby" : ", active";
    } else if (controlCode >> 16 == 0xB1) {
        e.reply = returnCode & 1 ? "idle" : "accessed";
    } else if (controlCode >> 16 == 0xC2 && out.size() >= kHeaderLength + 2) {
        // The cylinder registers of SMART RETURN STATUS: F4 2C beyond a threshold.
        bool exceeded = out[kHeaderLength] == 0xF4 && out[kHeaderLength + 1] == 0x2C;
        e.reply = exceeded ? "threshold exceeded" : "within thresholds";
    }
    return e;
}

} // namespace board
