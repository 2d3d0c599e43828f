// The [disks] section of the mapping file: which host disk is each physical drive, which md array
// is the mirror, and how long a sleeping disk may go unread.
//
//   [disks]
//   drive0 = /dev/disk/by-id/wwn-0x50014ee20c5d7a1b   (default: the Nth disk in sysfs order)
//   mirror = uuid:3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11 (md0, /dev/md/name, none; default: the only raid1)
//   controller-port = 0                                (the SCSI port the mirror controller answers on)
//   standby-skips = 10                                 (checks in a row answered while a disk sleeps)
#pragma once

#include "discovery.h"
#include "host_disks.h"
#include "mapping.h"

namespace hwhost {

struct DisksMapping {
    hostdisks::DisksConfig config;
    int controllerPort = 0;
};

DisksMapping readDisksMapping(const ConfigFile& file, const HostSettings& host);

// The [disks] section a starting mapping gets from what discovery found: the drives by their
// stable links, the mirror by its UUID.
std::string startingDisksMapping(const hostdisks::Discovery& found);

} // namespace hwhost
