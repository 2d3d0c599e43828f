// The one seam between the disks and the kernel: a SCSI command to a device node through SG_IO,
// and an NVMe admin command for the health log.
// The owner uses the real one; tests put a fake in its place that answers from recorded pages.
#pragma once

#include "ata.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hostdisks {

struct ScsiResult {
    int error = 0;                // errno of opening the node or of the ioctl; 0 when the device answered
    std::uint8_t status = 0;      // SCSI status: 0 good, 2 check condition
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;  // without the "sense present" bit
    std::vector<std::uint8_t> sense;
    std::size_t transferred = 0;  // data bytes that came from the device
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    // Sends one CDB to the device node; `data` receives what the device sends (empty: no data).
    virtual ScsiResult execute(const std::filesystem::path& node, const Cdb& cdb, std::span<std::uint8_t> data) = 0;
    // The SG_IO driver version of the node (e.g. 30527), or 0 when the node does not take SG_IO.
    virtual int sgVersion(const std::filesystem::path& node) = 0;
    // NVMe admin Get Log Page (02h) for the whole controller (NSID FFFFFFFFh): `data` receives the
    // page. 0, an errno, or EIO when the controller answers with an error status.
    virtual int nvmeLogPage(const std::filesystem::path& node, std::uint8_t logId,
                            std::span<std::uint8_t> data) {
        (void)node, (void)logId, (void)data;
        return ENOTTY;
    }
};

// SG_IO on the block device node, opened read-only and non-blocking for each command.
std::shared_ptr<ScsiTransport> makeSgIoTransport();
// A transport that reaches no device: every disk answers as one without ATA pass-through.
std::shared_ptr<ScsiTransport> makeNoTransport();

} // namespace hostdisks
