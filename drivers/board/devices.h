// The devices of the board as the platform's device protocol reaches them, and the one entry point
// that serves a request: find the device, apply injected faults, answer, and journal the exchange.
#pragma once

#include "requests.h"
#include "model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

enum class DeviceKind { Driver, Disk, Controller, PlainPort };

struct DeviceRef {
    DeviceKind kind;
    int index;         // disk number or SCSI port number
    std::string name;  // canonical name: "Hwsentry", "PhysicalDrive0", "Scsi2:"
};

// Device names are matched without regard to case, as the platform's namespace does.
std::optional<DeviceRef> resolveDevice(const Board& board, const std::string& name);
// Whether a fault (hwsim fault) still waits for a request to the device `name`, of any code.
bool faultWaitsFor(const Board& board, const std::string& name);

// Without `readHardware` a reading is answered from the board as the host's hardware last gave it
// (the readings page, which reads the hardware once for all of them).
Reply driverRequest(Model& sim, std::uint32_t code, const Bytes& in, std::uint32_t outSize,
                    bool readHardware = true);
// A command to a disk in standby spins it up first, as a real disk does.
void wakeForCommand(Model& sim, int index);

Reply diskRequest(Model& sim, int disk, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
Reply portRequest(Model& sim, const DeviceRef& port, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
// The journal's name of a request, for one that a fault answers before the device sees it; empty
// when the device would not know the request.
std::string driverOperationName(std::uint32_t code);

// Devices a host serves in place of the board's own: on a real box the physical drives and the
// mirror controller come from its disks and md array, the rest from the board.
class HostDevices {
public:
    virtual ~HostDevices() = default;
    // The canonical name when the host serves this device, nothing when the board does.
    virtual std::optional<std::string> serves(const std::string& name) = 0;
    virtual Reply request(const std::string& device, std::uint32_t code, const Bytes& in, std::uint32_t outSize) = 0;
};

// Writes one answered request into the journal.
void journalRequest(Model& sim, const std::string& device, std::uint32_t code, const Bytes& in, std::uint32_t outSize,
                    const Reply& r);

// Serves one request to the device opened under `device`, journals it and returns the answer.
Reply serveRequest(Model& sim, const std::string& device, std::uint32_t code, const Bytes& in,
                   std::uint32_t outSize);

} // namespace board
