// Linux software RAID (md) arrays as sysfs shows them, and a RAID1 array read as the mirror
// controller's array and disk states.
#pragma once

#include "sysfs_files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostdisks {

struct SyncProgress {
    enum Kind { None, Delayed, Running, Unreadable } kind = None;
    std::uint64_t done = 0, total = 0;  // sectors, for Running
};
// sync_completed: "none", "delayed" or "<done> / <total>".
SyncProgress parseSyncCompleted(const std::string& text);

struct MemberFlags {
    bool inSync = false, faulty = false, spare = false, writeMostly = false, blocked = false;
    bool replacement = false;
    std::vector<std::string> unknown;  // words of the state file this reader does not know
};
// dev-*/state: comma-separated words such as "in_sync,write_mostly".
MemberFlags parseMemberState(const std::string& text);

struct MdMember {
    std::string device;                  // the block device: "sda1"
    std::string disk;                    // its whole disk: "sda"; empty when not found
    MemberFlags flags;
    std::optional<int> slot;             // nothing for "none"
    std::optional<std::uint64_t> recoveryStart;  // sectors rebuilt so far; nothing for "none"
};

struct MdArray {
    std::string name;           // "md0"
    std::string level;          // "raid1"
    std::string arrayState;     // clear, inactive, suspended, readonly, read-auto, clean, active, ...
    std::string uuid;
    int raidDisks = 0;
    int degraded = 0;
    std::string syncAction;     // idle, resync, recover, check, repair, reshape, frozen
    SyncProgress sync;
    std::optional<std::uint64_t> resyncStart;  // nothing for "none": no resync owed
    std::uint64_t sectors = 0;  // the array's size in sectors
    std::vector<MdMember> members;
    std::vector<std::string> problems;  // files with text this reader does not understand
};

std::vector<std::string> listArrays(const Roots& roots);
// Nothing when <sys>/block/<name>/md does not exist.
std::optional<MdArray> readArray(const Roots& roots, const std::string& name);
// The array named in the mapping: "md0", "/dev/md0", "/dev/md/name" or "uuid:<uuid>"; without a
// name the only raid1 array. Nothing (and why in `why`) when there is none or more than one.
std::optional<std::string> chooseArray(const Roots& roots, const std::string& configured, std::string& why);

// The controller's values (see docs/linux.md for the table).
inline constexpr int kArrayGood = 0, kArrayNoDevice = 1, kArrayNotConfigured = 2, kArrayRebuilding = 3,
                     kArrayReduced = 4, kArrayDead = 5, kArrayError = 6;
inline constexpr int kDeviceDisk = 0, kDeviceNone = 255;
inline constexpr int kDiskGood = 0, kDiskMissing = 1, kDiskBroken = 2, kDiskError = 3;

struct MirrorDrive {
    int type = kDeviceNone;
    int state = kDiskMissing;
    std::string disk;  // the whole disk behind it, for SMART and standby
    std::string device;
};

struct MirrorState {
    int arrayStatus = kArrayNoDevice;
    std::uint32_t active = 0xFFFFFFFF;  // 0 master, 1 slave; anything else: none
    std::array<MirrorDrive, 2> drives{};
    std::optional<unsigned> rebuildPermille;  // progress of a rebuild, 0..1000
};

MirrorState mirrorState(const std::optional<MdArray>& array);

} // namespace hostdisks
