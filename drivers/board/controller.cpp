// The mirror controller's SCSI miniport: IOCTL_SCSI_MINIPORT with an SRB_IO_CONTROL header signed
// "SMDRIVER". Other SCSI ports of the scenario open but know no miniport request.
#include "devices.h"
#include "disk_pages.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace board {
namespace {

constexpr std::uint32_t kIoctlScsiMiniport = 0x0004D008;
constexpr std::size_t kHeaderLength = 28;
constexpr char kSignature[8] = {'S', 'M', 'D', 'R', 'I', 'V', 'E', 'R'};

// Failures the controller reports in ReturnCode: 0xC0000000 | function << 16 | reason.
enum Reason : std::uint32_t { kUnknownFunction = 1, kNoSuchDrive = 2, kAborted = 3 };

struct Function {
    std::uint32_t number;
    const char* name;
    std::uint32_t length;  // the data area it needs
    bool perDrive;
};

constexpr Function kFunctions[] = {
    {0x01, "Probe", 0, false},          {0x03, "ArrayStatus", 84, false},
    {0x04, "DeviceStatus", 88, true},   {0xB0, "Standby", 0, true},
    {0xB1, "AccessStatus", 0, false},   {0xC0, "EnableSMART", 0, true},
    {0xC1, "DisableSMART", 0, true},    {0xC2, "SMARTStatus", 2, true},
    {0xC3, "ReadSMARTAttributes", 512, true}, {0xC4, "ReadSMARTThresholds", 512, true},
    {0xC5, "IdentifyDevice", 512, true},
};

void putText(Bytes& b, std::size_t at, std::size_t width, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}

} // namespace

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

Reply portRequest(Model& sim, const DeviceRef& port, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    Reply r;
    if (code != kIoctlScsiMiniport || port.kind != DeviceKind::Controller) {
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

    Board& b = sim.board();
    Bytes out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(kHeaderLength));
    out.resize(kHeaderLength + length, 0);
    std::uint32_t returnCode = 0x80000000u | (number << 16);
    auto failed = [&](Reason reason) { returnCode = 0xC0000000u | (number << 16) | reason; };

    if (!fn) {
        failed(kUnknownFunction);
    } else if (fn->perDrive && (drive < 0 || drive > 1)) {
        failed(kNoSuchDrive);
    } else {
        const std::size_t d = static_cast<std::size_t>(fn->perDrive ? drive : 0);
        Disk& disk = b.disks[d];
        const MirrorDisk& member = b.mirror.disks[d];
        const bool reachable = disk.present && member.type == 0 && member.state != 1;
        const bool working = reachable && member.state == 0;
        const std::size_t data = kHeaderLength;
        switch (number) {
        case 0x01: break;
        case 0x03: {
            std::uint32_t members = 0, sectors = 0;
            for (const Disk& k : b.disks)
                if (k.present) sectors = members++ ? std::min(sectors, k.totalSectors) : k.totalSectors;
            putU32(out, data + 0, members);
            putU32(out, data + 4, static_cast<std::uint32_t>(b.mirror.status));
            putU32(out, data + 12, sectors);
            putU32(out, data + 28, static_cast<std::uint32_t>(b.mirror.active));
            break;
        }
        case 0x04:
            if (!disk.present) {
                putU32(out, data + 0, 255);
                putU32(out, data + 4, 1);
                break;
            }
            putU32(out, data + 0, static_cast<std::uint32_t>(member.type));
            putU32(out, data + 4, static_cast<std::uint32_t>(member.state));
            putU32(out, data + 8, disk.totalSectors);
            putText(out, data + 12, 40, disk.model);
            putText(out, data + 52, 20, disk.serial);
            putText(out, data + 72, 8, disk.firmware);
            break;
        case 0xB0:
            if (!reachable) {
                failed(kNoSuchDrive);
                break;
            }
            // A mirrored pair spins down together: it is one volume to the system.
            for (std::size_t k = 0; k < 2; ++k)
                if (k == d || (b.mirror.status == 0 && b.disks[k].present)) b.disks[k].standby = true;
            sim.note("board", "standby requested for disk " + std::to_string(d));
            break;
        case 0xB1:
            if (!b.mirror.accessed) returnCode |= 1;  // no access since the last query
            b.mirror.accessed = false;
            break;
        default:
            if (!reachable) {
                failed(kNoSuchDrive);
            } else if (!working) {
                failed(kAborted);
            } else if (number == 0xC0 || number == 0xC1) {
                disk.smartEnabled = number == 0xC0;
            } else if (number == 0xC5) {
                Bytes page = identifyPage(disk);
                std::copy(page.begin(), page.end(), out.begin() + static_cast<std::ptrdiff_t>(data));
            } else if (!disk.smartEnabled) {
                failed(kAborted);
            } else if (number == 0xC2) {
                auto [low, high] = smartStatusRegisters(disk);
                out[data] = low;
                out[data + 1] = high;
            } else {
                Bytes page = number == 0xC3 ? attributePage(disk) : thresholdPage(disk);
                std::copy(page.begin(), page.end(), out.begin() + static_cast<std::ptrdiff_t>(data));
            }
        }
    }
    putU32(out, 20, returnCode);
    r.bytes = std::move(out);
    return r;
}

} // namespace board
