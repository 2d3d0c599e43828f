// The host's disks and its md mirror as the system's devices: "\\.\PhysicalDriveN" and the mirror
// controller's SCSI port, answering the system's requests through the shared request layouts.
#pragma once

#include "host_disk.h"
#include "md.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hostdisks {

struct DisksConfig {
    Roots roots;
    // Physical drive N -> a disk name of the mapping ("/dev/disk/by-id/..."); a drive without an
    // entry is the Nth disk in sysfs order.
    std::map<int, std::string> drives;
    // The md array presented as the mirror controller; empty: the only raid1 array.
    std::string mirror;
    bool mirrorEnabled = true;
    PowerPolicy power;
};

class HostDisks {
public:
    HostDisks(DisksConfig config, std::shared_ptr<ScsiTransport> transport);

    // The disk serving physical drive N, or null when there is none.
    std::shared_ptr<HostDisk> drive(int n);
    // The disk of a whole-disk name, shared by every path that reaches it.
    std::shared_ptr<HostDisk> disk(const std::string& name);

    // The md array of the mirror, or nothing (and why) when the mapping finds none.
    std::optional<std::string> mirrorArray(std::string& why) const;
    // Whether a mirror controller answers: an array was found when the disks were set up.
    bool hasMirror() const { return !mirrorName_.empty(); }
    const DisksConfig& config() const { return config_; }
    ScsiTransport& transport() { return *transport_; }

    // Serves one request of the system's SMART interface to physical drive N.
    board::Reply driveRequest(int n, std::uint32_t code, const board::Bytes& in, std::uint32_t outSize);
    // Serves one miniport request of the mirror controller.
    board::Reply controllerRequest(std::uint32_t code, const board::Bytes& in, std::uint32_t outSize);

private:
    friend class MdController;
    DisksConfig config_;
    std::shared_ptr<ScsiTransport> transport_;
    std::map<std::string, std::shared_ptr<HostDisk>> disks_;
    std::string mirrorName_;  // the array found at start; it keeps the controller even when it vanishes
    std::map<std::string, std::uint64_t> ioCounts_;  // completed I/Os per member disk at the last query
    bool ioKnown_ = false;
};

// Completed reads, writes, discards and flushes of a block device (<sys>/block/<name>/stat).
std::optional<std::uint64_t> completedIos(const Roots& roots, const std::string& name);

} // namespace hostdisks
