// The host's whole disks as sysfs shows them: name, node, transport and what the kernel knows of
// their identity. Partitions, loop, RAM, device-mapper, md and optical devices are no disks here.
#pragma once

#include "sysfs_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostdisks {

enum class Transport { Sata, Usb, Nvme, Virtio, Scsi };
const char* transportName(Transport t);

struct BlockDisk {
    std::string name;                // "sda"
    std::filesystem::path node;      // <dev>/sda
    Transport transport = Transport::Scsi;
    std::string vendor, model, firmware, serial, wwid;  // as sysfs has them; any may be empty
    std::uint64_t sectors = 0;       // 512-byte sectors
    bool removable = false;
};

// Every whole disk under <sys>/block in sysfs order (natural order of the names).
std::vector<BlockDisk> listDisks(const Roots& roots);
std::optional<BlockDisk> findDisk(const Roots& roots, const std::string& name);

// The whole disk a block device (a disk or one of its partitions, "sda1") belongs to.
std::optional<std::string> wholeDiskOf(const Roots& roots, const std::string& blockName);

// Resolves a name of the mapping: "/dev/disk/by-id/...", "/dev/sda" or "sda" to a disk name,
// following links inside the dev root.
std::optional<std::string> resolveDiskName(const Roots& roots, const std::string& configured);

// The links in <dev>/disk/by-id that lead to the disk, sorted.
std::vector<std::string> byIdLinks(const Roots& roots, const std::string& name);

// Why the disk cannot take ATA commands through SCSI/ATA translation, or nothing when it may.
std::optional<std::string> notAtaReason(const BlockDisk& disk);

} // namespace hostdisks
