/*
 * Opens the host disks and the mirror controller under their Windows device names and passes
 * control requests on to one shared HostDisks. There are two ways in: HostDeviceProvider hands out
 * a connection object for each successful open, while HostDiskDevices takes the device name with
 * each request. Both hold the same lock while they call into HostDisks, so requests do not
 * overlap, whichever way they come.
 */
#include "device_provider.h"

#include <windows.h>

#include <mutex>

namespace hostdisks {
namespace {

// Requests of every handle go to the disks one at a time, as a driver serialises them.
std::mutex g_serve;

// Keeps the drive number, not the drive, and passes it to HostDisks again with each request. The
// shared pointer keeps HostDisks alive while the connection exists.
class DriveConnection final : public platform::DeviceConnection {
public:
    DriveConnection(std::shared_ptr<HostDisks> disks, int n) : disks_(std::move(disks)), n_(n) {}
    platform::IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
        std::lock_guard lock(g_serve);
        board::Reply r = disks_->driveRequest(n_, code, board::Bytes(in, in + inSize), outSize);
        return {r.error, std::move(r.bytes)};
    }

private:
    std::shared_ptr<HostDisks> disks_;
    int n_;
};

class ControllerConnection final : public platform::DeviceConnection {
public:
    explicit ControllerConnection(std::shared_ptr<HostDisks> disks) : disks_(std::move(disks)) {}
    platform::IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
        std::lock_guard lock(g_serve);
        board::Reply r = disks_->controllerRequest(code, board::Bytes(in, in + inSize), outSize);
        return {r.error, std::move(r.bytes)};
    }

private:
    std::shared_ptr<HostDisks> disks_;
};

} // namespace

int physicalDriveNumber(const std::string& name) { return board::numberedDevice(name, "physicaldrive", "", 3); }
int scsiPortNumber(const std::string& name) { return board::numberedDevice(name, "scsi", ":", 2); }

HostDeviceProvider::HostDeviceProvider(std::shared_ptr<HostDisks> disks, int controllerPort)
    : disks_(std::move(disks)), controllerPort_(controllerPort) {}

std::unique_ptr<platform::DeviceConnection> HostDeviceProvider::open(const std::string& name, DWORD& error) {
    std::lock_guard lock(g_serve);
    // Set first so that every path that returns no connection reports it; the two successful paths
    // overwrite it.
    error = ERROR_FILE_NOT_FOUND;
    if (int n = physicalDriveNumber(name); n >= 0) {
        if (!disks_->drive(n)) return nullptr;
        error = ERROR_SUCCESS;
        return std::make_unique<DriveConnection>(disks_, n);
    }
    if (int port = scsiPortNumber(name); port >= 0 && port == controllerPort_ && disks_->hasMirror()) {
        error = ERROR_SUCCESS;
        return std::make_unique<ControllerConnection>(disks_);
    }
    return nullptr;
}

HostDiskDevices::HostDiskDevices(std::shared_ptr<HostDisks> disks, int controllerPort)
    : disks_(std::move(disks)), controllerPort_(controllerPort) {}

std::optional<std::string> HostDiskDevices::serves(const std::string& name) {
    std::lock_guard lock(g_serve);
    // The name is rebuilt from the number, so "physicaldrive3" is answered as "PhysicalDrive3",
    // one form for the device however it was written.
    if (int n = physicalDriveNumber(name); n >= 0 && disks_->drive(n)) return "PhysicalDrive" + std::to_string(n);
    if (int port = scsiPortNumber(name); port == controllerPort_ && disks_->hasMirror())
        return "Scsi" + std::to_string(port) + ":";
    return std::nullopt;
}

board::Reply HostDiskDevices::request(const std::string& device, std::uint32_t code, const board::Bytes& in,
                                      std::uint32_t outSize) {
    std::lock_guard lock(g_serve);
    // Relies on the name having come from serves(): whatever is no drive name goes to the
    // controller without a look at the port.
    if (int n = physicalDriveNumber(device); n >= 0) return disks_->driveRequest(n, code, in, outSize);
    return disks_->controllerRequest(code, in, outSize);
}

} // namespace hostdisks
