// What the owner finds of disks and md arrays on the host, for people choosing the mapping: every
// whole disk with its stable identity and whether SMART reaches it, every md array with its members.
#pragma once

#include "host_disks.h"
#include "nvme.h"

#include <optional>

#include <string>
#include <vector>

namespace hostdisks {

struct DiskReport {
    std::string name;        // "sda", for the reader only: it can change at the next boot
    std::string stableId;    // WWN, model and serial, or the kernel's wwid
    std::string model, serial, firmware;
    std::string transport;   // sata, usb, nvme, virtio, scsi
    std::uint64_t sectors = 0;
    int sgVersion = 0;       // 0: no SG_IO
    bool smart = false;      // ATA SMART reaches the disk
    std::string problem;     // why not
    int physicalDrive = -1;  // "\\.\PhysicalDriveN" that serves it; -1 for none
    std::vector<std::string> links;  // /dev/disk/by-id names of it
    std::optional<NvmeHealth> nvme;  // an NVMe disk's health log
    std::string nvmeProblem;         // why it could not be read
};

struct ArrayReport {
    std::string name, uuid, level, arrayState, syncAction;
    std::vector<std::string> members;  // "sda1 (sda): in_sync, slot 0"
    bool mirror = false;               // the array presented as the mirror controller
    int controllerStatus = -1;         // its array status for the controller when it is the mirror
    std::vector<std::string> problems;
};

struct Discovery {
    std::vector<DiskReport> disks;
    std::vector<ArrayReport> arrays;
    std::string mirrorProblem;  // why no array is the mirror
};

// Asks each disk IDENTIFY DEVICE, an NVMe disk its health log (never a command that spins a disk
// down or changes it).
Discovery discover(HostDisks& disks, int maxDrives = 16);
// The report as lines of text.
std::string formatDiscovery(const Discovery& d);

} // namespace hostdisks
