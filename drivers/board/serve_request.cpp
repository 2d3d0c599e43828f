/*
 * Carries one device request from a name and a control code to a journalled reply. serveRequest
 * brings the model up to date, resolves the name against the board as it stands, and lets a
 * waiting fault answer in the device's place; without one, the driver, disk or port code serves
 * the request. The name is resolved anew on each request, so a device can vanish between two of
 * them. Faults live in the board's own list and are used up as they are served.
 */
#include "devices.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace board {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool faultIsFor(const Fault& f, const std::string& name) {
    return f.count > 0 && (f.device == "*" || lower(f.device) == lower(name));
}

// A fault without a code hits any request to its device; one with a code waits for that request
// and lets others through.
bool faultMatches(const Fault& f, const DeviceRef& dev, std::uint32_t code) {
    return faultIsFor(f, dev.name) && (!f.code || *f.code == code);
}

} // namespace

bool faultWaitsFor(const Board& b, const std::string& name) {
    return std::any_of(b.faults.begin(), b.faults.end(), [&](const Fault& f) { return faultIsFor(f, name); });
}

std::optional<DeviceRef> resolveDevice(const Board& b, const std::string& name) {
    std::string n = lower(name);
    if (n == "hwsentry") {
        if (!b.driverPresent) return std::nullopt;
        return DeviceRef{DeviceKind::Driver, 0, "Hwsentry"};
    }
    // Only 0 and 1 may index `disks`; any other number falls through and ends as nullopt.
    if (int d = numberedDevice(n, "physicaldrive", "", 2); d == 0 || d == 1) {
        if (!b.disks[static_cast<std::size_t>(d)].present) return std::nullopt;
        return DeviceRef{DeviceKind::Disk, d, "PhysicalDrive" + std::to_string(d)};
    }
    if (int p = numberedDevice(n, "scsi", ":", 2); p >= 0) {
        std::string canonical = "Scsi" + std::to_string(p) + ":";
        if (b.mirror.present && p == b.mirror.port) return DeviceRef{DeviceKind::Controller, p, canonical};
        // The other ports are looked up even when the mirror is absent, and its own port then
        // resolves only if listed here.
        if (std::find(b.mirror.otherPorts.begin(), b.mirror.otherPorts.end(), p) != b.mirror.otherPorts.end())
            return DeviceRef{DeviceKind::PlainPort, p, canonical};
    }
    return std::nullopt;
}

Reply serveRequest(Model& sim, const std::string& device, std::uint32_t code, const Bytes& in,
                   std::uint32_t outSize) {
    sim.update();
    Reply r;
    auto dev = resolveDevice(sim.board(), device);
    if (!dev) {
        // The scenario took the device away while it was open.
        r.error = ERROR_DEVICE_NOT_CONNECTED;
    } else {
        auto& faults = sim.board().faults;
        // The first match in list order wins, so a later fault for the same request waits until
        // the earlier one is used up.
        auto fault = std::find_if(faults.begin(), faults.end(), [&](const Fault& f) { return faultMatches(f, *dev, code); });
        if (fault != faults.end()) {
            // Busy ignores the fault's own error. For other kinds an error of 0 becomes
            // ERROR_GEN_FAILURE, so that an injected fault cannot read as success.
            r.error = fault->kind == FaultKind::Busy ? ERROR_BUSY : (fault->error ? fault->error : ERROR_GEN_FAILURE);
            // A count of 2 fails two requests: 2 becomes 1 and stays, then 1 becomes 0 and is
            // erased. Erasing invalidates `fault`, so its kind and error are read before this.
            if (--fault->count <= 0) faults.erase(fault);
            // The journal still says what was asked, so an injected fault can be found by its operation.
            switch (dev->kind) {
            case DeviceKind::Driver: r.operation = driverOperationName(code); break;
            case DeviceKind::Disk: r.operation = diskOperationName(code); break;
            case DeviceKind::Controller:
            case DeviceKind::PlainPort: r.operation = portOperationName(code, in); break;
            }
        } else {
            switch (dev->kind) {
            case DeviceKind::Driver: r = driverRequest(sim, code, in, outSize); break;
            case DeviceKind::Disk: r = diskRequest(sim, dev->index, code, in, outSize); break;
            case DeviceKind::Controller:
            case DeviceKind::PlainPort: r = portRequest(sim, *dev, code, in, outSize); break;
            }
        }
    }
    // Cut before journalling, so the journal holds the bytes the caller gets. A shorter reply is
    // not padded.
    if (r.bytes.size() > outSize) r.bytes.resize(outSize);

    journalRequest(sim, dev ? dev->name : device, code, in, outSize, r);
    return r;
}

void journalRequest(Model& sim, const std::string& device, std::uint32_t code, const Bytes& in, std::uint32_t outSize,
                    const Reply& r) {
    JournalEntry e;
    e.kind = "ioctl";
    e.device = device;
    e.code = code;
    e.operation = r.operation;
    e.request = in;
    e.replySize = outSize;
    e.error = r.error;
    e.reply = r.bytes;
    sim.record(std::move(e));
}

Essentials describeRequest(std::uint32_t code, const Bytes& in, const Bytes& reply) {
    if (code == kIoctlScsiMiniport) return describePortRequest(in, reply);
    // The choice rests on the code alone, as no device is given: an empty disk operation name
    // means the code is not a disk's, and what remains is described as the driver's.
    if (!diskOperationName(code).empty()) return describeDiskRequest(code, in, reply);
    return describeDriverRequest(code, in, reply);
}

} // namespace board
