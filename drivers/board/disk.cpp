// The physical drives "\\.\PhysicalDrive0" and "1" of the board: the operating system's SMART requests.
#include "devices.h"
#include "disk_pages.h"

#include <windows.h>

namespace board {
namespace {

class BoardDrive final : public SmartDrive {
public:
    explicit BoardDrive(Disk& disk) : disk_(disk) {}

    bool smartInterface() override { return true; }
    DriveAnswer identify() override {
        DriveAnswer a;
        a.data = identifyPage(disk_);
        return a;
    }
    DriveAnswer smart(std::uint8_t feature) override {
        DriveAnswer a;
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
    Disk& disk_;
};

} // namespace

Reply diskRequest(Model& sim, int index, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    BoardDrive drive(sim.board().disks[static_cast<std::size_t>(index)]);
    return smartDriveRequest(drive, index, code, in, outSize);
}

} // namespace board
