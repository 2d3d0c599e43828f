// The devices of the board as the platform's device protocol reaches them, and the one entry point
// that serves a request: find the device, apply injected faults, answer, and journal the exchange.
#pragma once

#include "model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

// Win32 results a driver gives that the platform header does not name.
inline constexpr std::uint32_t kErrorIoDevice = 1117;

enum class DeviceKind { Driver, Disk, Controller, PlainPort };

struct DeviceRef {
    DeviceKind kind;
    int index;         // disk number or SCSI port number
    std::string name;  // canonical name: "Hwsentry", "PhysicalDrive0", "Scsi2:"
};

// Device names are matched without regard to case, as the platform's namespace does.
std::optional<DeviceRef> resolveDevice(const Board& board, const std::string& name);

struct Reply {
    std::uint32_t error = 0;
    std::vector<std::uint8_t> bytes;  // never more than the reply size asked for
    std::string operation;            // name of the request for the journal
};

using Bytes = std::vector<std::uint8_t>;

Reply driverRequest(Model& sim, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
Reply diskRequest(Model& sim, int disk, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
Reply portRequest(Model& sim, const DeviceRef& port, std::uint32_t code, const Bytes& in, std::uint32_t outSize);
// The journal's name of a request, for one that a fault answers before the device sees it; empty
// when the device would not know the request.
std::string driverOperationName(std::uint32_t code);
std::string diskOperationName(std::uint32_t code);
std::string portOperationName(std::uint32_t code, const Bytes& in);

// Serves one request to the device opened under `device`, journals it and returns the answer.
Reply serveRequest(Model& sim, const std::string& device, std::uint32_t code, const Bytes& in,
                   std::uint32_t outSize);

// Little-endian helpers shared by the device files.
inline void putU16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t getU32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

} // namespace board
