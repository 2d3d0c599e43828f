// The board's mirror controller behind the SCSI miniport. Other SCSI ports of the scenario open but
// know no miniport request.
#include "devices.h"
#include "disk_pages.h"

#include <windows.h>

#include <algorithm>

namespace board {
namespace {

class BoardController final : public MirrorController {
public:
    explicit BoardController(Model& sim) : sim_(sim), b_(sim.board()) {}

    void arrayStatus(std::span<std::uint8_t> data) override {
        std::uint32_t members = 0, sectors = 0;
        for (const Disk& k : b_.disks)
            if (k.present) sectors = members++ ? std::min(sectors, k.totalSectors) : k.totalSectors;
        namespace at = array_status;
        putU32(data, at::kMembers, members);
        putU32(data, at::kStatus, static_cast<std::uint32_t>(b_.mirror.status));
        putU32(data, at::kRebuildProgress,
               b_.mirror.status == 3 ? static_cast<std::uint32_t>(b_.mirror.rebuildPermille) : kNoRebuildProgress);
        putU32(data, at::kSectors, sectors);
        putU32(data, at::kActive, static_cast<std::uint32_t>(b_.mirror.active));
    }

    void deviceStatus(int drive, std::span<std::uint8_t> data) override {
        const Disk& disk = b_.disks[static_cast<std::size_t>(drive)];
        const MirrorDisk& member = b_.mirror.disks[static_cast<std::size_t>(drive)];
        namespace at = device_status;
        if (!disk.present) {
            putU32(data, at::kType, 255);
            putU32(data, at::kState, 1);
            return;
        }
        putU32(data, at::kType, static_cast<std::uint32_t>(member.type));
        putU32(data, at::kState, static_cast<std::uint32_t>(member.state));
        putU32(data, at::kSectors, disk.totalSectors);
        putText(data, at::kModel, at::kModelWidth, disk.model);
        putText(data, at::kSerial, at::kSerialWidth, disk.serial);
        putText(data, at::kFirmware, at::kFirmwareWidth, disk.firmware);
        putU32(data, at::kPowerMode, disk.standby ? at::kStandby : 0);
    }

    MiniportReason standby(int drive) override {
        if (!reachable(drive)) return kNoSuchDrive;
        // A mirrored pair spins down together: it is one volume to the system.
        for (std::size_t k = 0; k < 2; ++k)
            if (k == static_cast<std::size_t>(drive) || (b_.mirror.status == 0 && b_.disks[k].present))
                b_.disks[k].standby = true;
        sim_.note("board", "standby requested for disk " + std::to_string(drive));
        return kMiniportDone;
    }

    bool takeAccessed() override {
        bool accessed = b_.mirror.accessed;
        // Reading the flag clears it, so one access is reported to one query only.
        b_.mirror.accessed = false;
        return accessed;
    }

    MiniportReason smart(int drive, std::uint32_t function, std::span<std::uint8_t> data) override {
        if (!reachable(drive)) return kNoSuchDrive;
        // The disk spins up before its state is checked, so even a broken disk leaves standby
        // although its command is then aborted.
        wakeForCommand(sim_, drive);
        if (b_.mirror.disks[static_cast<std::size_t>(drive)].state != 0) return kAborted;
        Disk& disk = b_.disks[static_cast<std::size_t>(drive)];
        // Switching SMART on or off comes before the enabled check below; otherwise a disk with
        // SMART off could not be switched on again. Identify (0xC5) needs no SMART either.
        if (function == 0xC0 || function == 0xC1) {
            disk.smartEnabled = function == 0xC0;
            return kMiniportDone;
        }
        Bytes page;
        if (function == 0xC5) {
            page = identifyPage(disk);
        } else if (!disk.smartEnabled) {
            return kAborted;
        } else if (function == 0xC2) {
            auto [low, high] = smartStatusRegisters(disk);
            page = {low, high};
        } else {
            page = function == 0xC3 ? attributePage(disk) : thresholdPage(disk);
        }
        // The shorter length wins: a small buffer gets the front of the page, and the status
        // answer fills just two bytes.
        std::copy_n(page.begin(), std::min(page.size(), data.size()), data.begin());
        return kMiniportDone;
    }

private:
    // A broken disk (state 2) still counts as reachable, which is why smart() tests the state
    // itself. `drive` must be 0 or 1, as it is used directly as an index.
    bool reachable(int drive) const {
        const auto d = static_cast<std::size_t>(drive);
        return b_.disks[d].present && b_.mirror.disks[d].type == 0 && b_.mirror.disks[d].state != 1;
    }

    Model& sim_;
    Board& b_;
};

} // namespace

Reply portRequest(Model& sim, const DeviceRef& port, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    if (port.kind != DeviceKind::Controller) {
        Reply r;
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    BoardController controller(sim);
    return miniportRequest(controller, code, in, outSize);
}

} // namespace board
