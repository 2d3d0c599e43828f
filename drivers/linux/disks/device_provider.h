// The host disks behind the platform's device interface: "PhysicalDriveN" and the mirror
// controller's port "ScsiN:", so that the system's libraries reach them in one process (tests) or
// through the owner's device socket.
#pragma once

#include "devices.h"
#include "host_disks.h"

#include <platform/devices.h>

#include <memory>

namespace hostdisks {

class HostDeviceProvider final : public platform::DeviceProvider {
public:
    // The controller answers on SCSI port `controllerPort`, the first the system's scan tries by default.
    explicit HostDeviceProvider(std::shared_ptr<HostDisks> disks, int controllerPort = 0);
    std::unique_ptr<platform::DeviceConnection> open(const std::string& name, DWORD& error) override;

private:
    std::shared_ptr<HostDisks> disks_;
    int controllerPort_;
};

// The same devices for the board's device server: the host's disks and mirror take the place of
// the board's, everything else stays the board's.
class HostDiskDevices final : public board::HostDevices {
public:
    explicit HostDiskDevices(std::shared_ptr<HostDisks> disks, int controllerPort = 0);
    std::optional<std::string> serves(const std::string& name) override;
    board::Reply request(const std::string& device, std::uint32_t code, const board::Bytes& in,
                         std::uint32_t outSize) override;

private:
    std::shared_ptr<HostDisks> disks_;
    int controllerPort_;
};

// "PhysicalDrive12" -> 12, "Scsi0:" -> 0 (any case); -1 for other names.
int physicalDriveNumber(const std::string& name);
int scsiPortNumber(const std::string& name);

} // namespace hostdisks
