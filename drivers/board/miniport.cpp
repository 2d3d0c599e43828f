// IOCTL_SCSI_MINIPORT with an SRB_IO_CONTROL header signed "SMDRIVER": the framing, the function
// table and the return codes of the mirror controller, whoever stands behind it.
#include "requests.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace board {
namespace {

using smdriver::kHeaderLength;
using smdriver::kSignature;

// Several places scan these tables, and the spans handed out below point straight into them, so
// they need static storage.
constexpr NamedValue kArrayNames[] = {{"good", 0},       {"no-device", 1}, {"not-configured", 2},
                                      {"rebuilding", 3}, {"reduced", 4},   {"dead", 5}};
// The values jump from 1 to 254, so a number has to be searched for and cannot serve as an index.
constexpr NamedValue kTypeNames[] = {{"disk", 0}, {"cdrom", 1}, {"unknown", 254}, {"none", 255}};
constexpr NamedValue kStateNames[] = {{"good", 0}, {"no-device", 1}, {"broken", 2}};

// Returns the name of the first entry with this value, else `otherwise`. The names are string
// literals, so the pointer stays valid for as long as the program runs.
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

// The state counts only for type 0: type 0 with state 2 gives "broken", while type 255 gives
// "none" whatever the state. A type the table lacks gives "other", a disk state it lacks "error".
const char* memberName(int type, int state) {
    if (type == 0) return nameOf(kStateNames, state, "error");
    return nameOf(kTypeNames, type, "other");
}

std::string driveName(int drive) { return drive == 0 ? "master" : drive == 1 ? "slave" : std::to_string(drive); }

// Failures come back on two levels. Bad framing sets `r.error` and returns no bytes; once the
// frame is accepted the request itself succeeds, and an unknown function, a wrong drive or a
// refusal by the controller is told in the header's ReturnCode.
Reply miniportRequest(MirrorController& controller, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    Reply r;
    if (code != kIoctlScsiMiniport) {
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    r.operation = "IOCTL_SCSI_MINIPORT";
    // The size tests stand first because `getU32` reads from the buffer without checking its
    // length.
    if (in.size() < kHeaderLength || outSize < kHeaderLength ||
        getU32(in, smdriver::header::kHeaderLength) != kHeaderLength) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    // Held in 64 bits so that adding the header cannot wrap: a length of 0xFFFFFFFF has to fail
    // the next test, not pass it as a small sum.
    std::uint64_t length = getU32(in, smdriver::header::kLength);
    // The data area must fit both buffers, because the reply is built with the same length as the
    // request.
    if (kHeaderLength + length > in.size() || kHeaderLength + length > outSize) {
        r.error = ERROR_INVALID_PARAMETER;
        return r;
    }
    if (std::memcmp(in.data() + smdriver::header::kSignature, kSignature, sizeof kSignature) != 0) {
        r.error = ERROR_INVALID_FUNCTION;  // not this miniport's request
        return r;
    }
    // The upper 16 bits carry the function and the lower 16 the drive: 0x00C10001 is function 0xC1
    // for drive 1.
    const std::uint32_t controlCode = getU32(in, smdriver::header::kControlCode);
    const std::uint32_t number = controlCode >> 16;
    const int drive = static_cast<int>(controlCode & 0xFFFF);
    // A function missing from the table is no error yet; it gets a full reply whose ReturnCode
    // says so.
    const smdriver::Function* fn = smdriver::find(number);
    if (fn) {
        r.operation += std::string(" ") + std::string(fn->name);
        // The switch below cuts `data.first(fn->length)` from the data area, which is only valid
        // when the area is at least that long.
        if (length < fn->length) {
            r.error = ERROR_INVALID_PARAMETER;
            return r;
        }
    }

    // The reply starts as a copy of the request's header; the data area is zeroed instead of
    // copied, as MirrorController expects.
    Bytes out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(kHeaderLength));
    out.resize(kHeaderLength + length, 0);
    // Points into `out`, which must not be resized while the controller writes through it.
    std::span<std::uint8_t> data(out.data() + kHeaderLength, static_cast<std::size_t>(length));
    std::uint32_t returnCode = smdriver::answered(number);
    MiniportReason reason = kMiniportDone;
    if (!fn) {
        reason = kUnknownFunction;
    } else if (fn->perDrive && (drive < 0 || drive > 1)) {
        // Only functions marked `perDrive` are refused for their drive number.
        reason = kNoSuchDrive;
    } else {
        switch (number) {
        // Nothing to fetch: the ReturnCode set above is the whole answer.
        case smdriver::Probe:
            break;
        case smdriver::ArrayStatus:
            controller.arrayStatus(data.first(kArrayStatusLength));
            break;
        case smdriver::DeviceStatus:
            controller.deviceStatus(drive, data.first(kDeviceStatusLength));
            break;
        case smdriver::Standby:
            reason = controller.standby(drive);
            break;
        case smdriver::AccessStatus:
            // Asking also clears the controller's mark, so a second query with no disk use in
            // between gets bit 0 set.
            if (!controller.takeAccessed()) returnCode |= 1;  // no access since the last query
            break;
        // Everything else in the function table lands here, so a new entry that is not a SMART
        // function needs its own case.
        default: reason = controller.smart(drive, number, data.first(fn->length)); break;
        }
    }
    // A failure replaces the prepared code entirely, but the reply keeps its full length.
    if (reason != kMiniportDone) returnCode = smdriver::failed(number, reason);
    putU32(out, smdriver::header::kReturnCode, returnCode);
    r.bytes = std::move(out);
    return r;
}

// The vector is zeroed first, then `writeRequest` fills in the header.
Bytes miniportRequestBytes(std::uint32_t function, std::uint32_t drive, std::uint32_t length) {
    Bytes b(kHeaderLength + length, 0);
    smdriver::writeRequest(b, function, drive, length);
    return b;
}

// Works from the request alone. A short or differently signed buffer still gets the plain name,
// without a function.
std::string portOperationName(std::uint32_t code, const Bytes& in) {
    if (code != kIoctlScsiMiniport) return {};
    std::string name = "IOCTL_SCSI_MINIPORT";
    if (in.size() >= kHeaderLength &&
        std::memcmp(in.data() + smdriver::header::kSignature, kSignature, sizeof kSignature) == 0) {
        const std::uint32_t number = getU32(in, smdriver::header::kControlCode) >> 16;
        if (const auto* f = smdriver::find(number)) name += std::string(" ") + std::string(f->name);
    }
    return name;
}

// The request text comes from `in` only, so it is there even when the reply is missing. The reply
// carries no decision about its own layout here: the function in the request chooses how it is
// read.
Essentials describePortRequest(const Bytes& in, const Bytes& out) {
    Essentials e;
    if (in.size() < kHeaderLength ||
        std::memcmp(in.data() + smdriver::header::kSignature, kSignature, sizeof kSignature) != 0)
        return e;
    const std::uint32_t controlCode = getU32(in, smdriver::header::kControlCode);
    const std::uint32_t function = controlCode >> 16;
    if (const auto* f = smdriver::find(function); f && f->perDrive)
        e.request = "drive " + std::to_string(controlCode & 0xFFFF);
    // A failed request may have no bytes, in which case only the request is described.
    if (out.size() < kHeaderLength) return e;
    const std::uint32_t returnCode = getU32(out, smdriver::header::kReturnCode);
    static constexpr const char* kReasons[] = {"done", "unknown function", "no such drive", "aborted"};
    // All bits of `kFailed` must be set, and this test comes before the layouts because a failed
    // reply's data area means nothing.
    if ((returnCode & smdriver::kFailed) == smdriver::kFailed) {
        std::uint32_t reason = returnCode & 0xFFFF;
        // The low 16 bits index the table: 2 gives "failed: no such drive", 7 gives "failed:
        // reason 7".
        e.reply = std::string("failed: ") + (reason < 4 ? kReasons[reason] : "reason " + std::to_string(reason));
    } else if (function == smdriver::ArrayStatus && out.size() >= kHeaderLength + kArrayStatusLength) {
        namespace at = array_status;
        std::span<const std::uint8_t> data(out.data() + kHeaderLength, kArrayStatusLength);
        e.reply = arrayStatusName(static_cast<int>(getU32(data, at::kStatus)));
        const std::uint32_t progress = getU32(data, at::kRebuildProgress);
        if (progress != kNoRebuildProgress) {
            char percent[32];
            // Progress is in tenths of a percent: 455 prints as " 45.5 %".
            std::snprintf(percent, sizeof percent, " %.1f %%", progress / 10.0);
            e.reply += percent;
        }
        const std::uint32_t members = getU32(data, at::kMembers);
        // A whole line reads, for example, "rebuilding 45.5 %, 2 members, active master".
        e.reply += ", " + std::to_string(members) + (members == 1 ? " member" : " members") + ", active " +
                   driveName(static_cast<int>(getU32(data, at::kActive)));
    } else if (function == smdriver::DeviceStatus && out.size() >= kHeaderLength + kDeviceStatusLength) {
        namespace at = device_status;
        std::span<const std::uint8_t> data(out.data() + kHeaderLength, kDeviceStatusLength);
        const int type = static_cast<int>(getU32(data, at::kType));
        e.reply = memberName(type, static_cast<int>(getU32(data, at::kState)));
        // The power mode is told for disks only.
        if (type == 0) e.reply += getU32(data, at::kPowerMode) == at::kStandby ? ", standby" : ", active";
    } else if (function == smdriver::AccessStatus) {
        // Bit 0 means no access, matching how `miniportRequest` sets it.
        e.reply = returnCode & 1 ? "idle" : "accessed";
    } else if (function == smdriver::SmartStatus &&
               out.size() >= kHeaderLength + smdriver::kSmartStatusLength) {
        // The cylinder registers of SMART RETURN STATUS: F4 2C beyond a threshold.
        bool exceeded = out[kHeaderLength] == 0xF4 && out[kHeaderLength + 1] == 0x2C;
        e.reply = exceeded ? "threshold exceeded" : "within thresholds";
    }
    return e;
}

} // namespace board
