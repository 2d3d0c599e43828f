// The physical drives "\\.\PhysicalDrive0" and "1" of the board: the operating system's SMART requests.
#include "devices.h"
#include "disk_pages.h"

#include <windows.h>

namespace board {
namespace {

// Serves the SMART drive interface from one disk of the board. diskRequest builds it for a single
// request; `disk_` refers into the Board, so a changed SMART switch or standby state outlives the
// object.
class BoardDrive final : public SmartDrive {
public:
    BoardDrive(Model& sim, int index) : sim_(sim), index_(index), disk_(sim.board().disks[static_cast<std::size_t>(index)]) {}

    bool smartInterface() override { return true; }
    DriveAnswer identify() override {
        wakeForCommand(sim_, index_);
        DriveAnswer a;
        a.data = identifyPage(disk_);
        return a;
    }
    DriveAnswer smart(std::uint8_t feature) override {
        wakeForCommand(sim_, index_);
        DriveAnswer a;
        // 0xD8 enables and 0xD9 disables SMART. Both are handled before the enabled check, or a
        // disabled drive could not be enabled again. Of the rest, 0xDA asks for the status, 0xD0
        // for the attributes, and other features get the thresholds.
        if (feature == 0xD8 || feature == 0xD9) {
            disk_.smartEnabled = feature == 0xD8;
            return a;
        }
        if (!disk_.smartEnabled) return driveFailure(kErrorIoDevice, kSmartIdeError, kAtaAbort);
        if (feature == 0xDA) {
            auto [low, high] = smartStatusRegisters(disk_);
            a.data = {low, high};
        } else {
            a.data = feature == 0xD0 ? attributePage(disk_) : thresholdPage(disk_);
        }
        return a;
    }

private:
    Model& sim_;
    int index_;
    Disk& disk_;
};

} // namespace

void wakeForCommand(Model& sim, int index) {
    Disk& disk = sim.board().disks[static_cast<std::size_t>(index)];
    // An awake disk returns here, so the note appears only for a real spin-up.
    if (!disk.standby) return;
    disk.standby = false;
    sim.note("board", "disk " + std::to_string(index) + " spun up for a command");
}

Reply diskRequest(Model& sim, int index, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    BoardDrive drive(sim, index);
    return smartDriveRequest(drive, index, code, in, outSize);
}

} // namespace board
