// One host disk as the system's SMART requests see it: ATA commands through the transport, and a
// disk that sleeps is not woken by them. The physical drive and the mirror controller share it.
#pragma once

#include "ata_device.h"
#include "block_devices.h"
#include "requests.h"

#include <platform/clock.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostdisks {

struct PowerPolicy {
    // How many checks in a row may be answered from the last reading while the disk sleeps; the
    // next one reads the disk even if that wakes it, so that a sleeping disk is still watched.
    int skipLimit = 10;
    // Requests this close together belong to one check and follow one CHECK POWER MODE.
    platform::Millis checkWindow = 5000;
};

class HostDisk final : public board::SmartDrive {
public:
    HostDisk(BlockDisk disk, std::shared_ptr<ScsiTransport> transport, PowerPolicy policy = {});

    bool smartInterface() override;
    board::DriveAnswer identify() override;
    board::DriveAnswer smart(std::uint8_t feature) override;

    PowerMode powerMode();
    // STANDBY IMMEDIATE; true when the disk took it.
    bool standby();

    const BlockDisk& disk() const { return disk_; }
    // Why ATA commands do not reach the disk, or empty when they do.
    std::string passThroughProblem();
    // The IDENTIFY facts when the disk answered IDENTIFY.
    std::optional<IdentifyFacts> facts();
    // The name that stays with the disk: its WWN, else model and serial; never sdX alone.
    std::string stableId();
    // Checks answered from the last reading since the disk was last read.
    int skippedChecks() const { return skips_; }

private:
    bool probe();
    bool mayTouch(const AtaCommand& command);
    AtaOutcome run(const AtaCommand& command);
    board::DriveAnswer answerFor(const AtaOutcome& outcome) const;
    board::Bytes synthesizedIdentify() const;

    std::mutex mutex_;
    BlockDisk disk_;
    std::shared_ptr<ScsiTransport> transport_;
    PowerPolicy policy_;
    std::optional<bool> passThrough_;
    std::string problem_;
    std::optional<board::Bytes> identify_, data_, thresholds_, status_;
    std::optional<bool> smartOn_;
    int skips_ = 0;
    std::optional<platform::Millis> checkedAt_;
    bool touch_ = true;
};

} // namespace hostdisks
