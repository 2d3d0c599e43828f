/*
 * Answers identity, SMART and power requests for one disk with ATA commands, while avoiding waking
 * it when it sleeps. probe finds out whether ATA commands get through, and the requests depend on
 * its result. Before a repeated read, mayTouch decides whether the disk may be asked; if not, the
 * last good answer is returned from memory. run, probe, mayTouch and answerFor take no lock and
 * expect mutex_ to be held by the method that calls them.
 */
#include "host_disk.h"

#include "disk_pages.h"

#include <windows.h>

#include <cerrno>

namespace hostdisks {

using board::DriveAnswer;
using board::driveFailure;

HostDisk::HostDisk(BlockDisk disk, std::shared_ptr<ScsiTransport> transport, PowerPolicy policy)
    : disk_(std::move(disk)), transport_(std::move(transport)), policy_(policy) {}

AtaOutcome HostDisk::run(const AtaCommand& command) { return runAta(*transport_, disk_.node, command); }

// The first IDENTIFY tells whether ATA commands reach the disk at all. A node that cannot be
// opened yet (permissions, a disk still coming up) is asked again next time.
bool HostDisk::probe() {
    // Three states: unset means not known yet, while true and false are final. Only a lasting
    // reason may store false, since the disk is not probed again after that.
    if (passThrough_) return *passThrough_;
    if (auto why = notAtaReason(disk_)) {
        problem_ = *why;
        passThrough_ = false;
        return false;
    }
    AtaOutcome o = run(identifyDevice());
    if (o.ok() && identifyChecksumOk(o.data)) {
        identify_ = o.data;
        smartOn_ = identifyFacts(o.data).smartEnabled;
        problem_.clear();
        passThrough_ = true;
        checkedAt_ = platform::clock().now();  // it answered just now: awake
        touch_ = true;
        return true;
    }
    if (o.failure == AtaFailure::Transport) {
        problem_ = o.message;
        return false;
    }
    if (disk_.transport == Transport::Usb && o.failure == AtaFailure::NoPassThrough)
        problem_ = "a USB bridge without SCSI/ATA translation (SAT): " + o.message;
    else if (o.ok())
        problem_ = "IDENTIFY DEVICE data with a wrong checksum";
    else
        problem_ = "no ATA disk: " + o.message;
    passThrough_ = false;
    return false;
}

// Tells whether a command that reads the media may go to the disk now. The verdict holds for
// checkWindow, so skips_ counts checks and not requests. With a skipLimit of 3, a sleeping disk is
// left alone for three checks in a row, and the fourth lets the command through, so that stored
// answers do not grow old without end. If the power check itself fails, the disk counts as awake.
bool HostDisk::mayTouch(const AtaCommand& command) {
    if (!command.readsMedia) return true;
    const platform::Millis now = platform::clock().now();
    if (checkedAt_ && now - *checkedAt_ < policy_.checkWindow) return touch_;
    checkedAt_ = now;
    AtaOutcome o = run(checkPowerMode());
    const bool sleeping = o.ok() && powerModeOf(o.registers.count) == PowerMode::Standby;
    if (sleeping && skips_ < policy_.skipLimit) {
        ++skips_;
        touch_ = false;
    } else {
        skips_ = 0;
        touch_ = true;
    }
    return touch_;
}

// Turns a failure into a Windows error and a driver status. Only a device error carries the ATA
// error register along; for a failed transport, errno tells denied access and a missing node from
// other I/O errors.
DriveAnswer HostDisk::answerFor(const AtaOutcome& o) const {
    switch (o.failure) {
    case AtaFailure::None: return {};
    case AtaFailure::DeviceError: return driveFailure(board::kErrorIoDevice, board::kSmartIdeError, o.registers.features);
    case AtaFailure::NoPassThrough: return driveFailure(ERROR_INVALID_FUNCTION, board::kSmartInvalidCommand, 0);
    case AtaFailure::Transport:
        if (o.error == EACCES || o.error == EPERM) return driveFailure(ERROR_ACCESS_DENIED, 0, 0);
        if (o.error == ENOENT || o.error == ENODEV || o.error == ENXIO)
            return driveFailure(ERROR_DEVICE_NOT_CONNECTED, 0, 0);
        return driveFailure(board::kErrorIoDevice, board::kSmartIdeError, 0);
    case AtaFailure::ShortData:
    case AtaFailure::NoRegisters: return driveFailure(board::kErrorIoDevice, board::kSmartIdeError, 0);
    }
    return driveFailure(board::kErrorIoDevice, board::kSmartIdeError, 0);
}

bool HostDisk::smartInterface() {
    std::lock_guard lock(mutex_);
    return probe();
}

// What a disk without SMART shows: its identity from sysfs, no SMART feature set.
board::Bytes HostDisk::synthesizedIdentify() const {
    board::Disk d;
    d.model = (disk_.vendor.empty() || disk_.vendor == "ATA" ? "" : disk_.vendor + " ") + disk_.model;
    d.serial = disk_.serial;
    d.firmware = disk_.firmware;
    // Limited before the cast to 32 bits; a count of 2^32 + 8 sectors would otherwise turn into 8.
    d.totalSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(disk_.sectors, 0x0FFFFFFF));
    d.smartSupported = false;
    d.smartEnabled = false;
    d.udmaMode = -1;
    return board::identifyPage(d);
}

DriveAnswer HostDisk::identify() {
    std::lock_guard lock(mutex_);
    DriveAnswer a;
    if (!probe()) {
        // probe returns false in two cases: unset means it can be tried again later, false means
        // the disk takes no ATA commands and gets the page made from sysfs.
        if (!passThrough_) return driveFailure(ERROR_DEVICE_NOT_CONNECTED, 0, 0);  // not reachable yet
        a.data = synthesizedIdentify();
        return a;
    }
    const AtaCommand c = identifyDevice();
    if (identify_ && !mayTouch(c)) {
        a.data = *identify_;
        return a;
    }
    AtaOutcome o = run(c);
    if (!o.ok()) return answerFor(o);
    if (!identifyChecksumOk(o.data)) return driveFailure(board::kErrorCrc, board::kSmartIdeError, 0);
    identify_ = o.data;
    a.data = std::move(o.data);
    return a;
}

DriveAnswer HostDisk::smart(std::uint8_t feature) {
    std::lock_guard lock(mutex_);
    if (!probe()) return driveFailure(passThrough_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_INVALID_FUNCTION, 0, 0);
    DriveAnswer a;
    switch (feature) {
    case 0xD8:
    case 0xD9: {
        // Switching SMART on again while it is on needs no disk; switching it off always goes to it.
        const AtaCommand c = feature == 0xD8 ? smartEnable() : smartDisable();
        if (feature == 0xD8 && smartOn_.value_or(false) && !mayTouch(c)) return a;
        AtaOutcome o = run(c);
        if (!o.ok()) return answerFor(o);
        smartOn_ = feature == 0xD8;
        return a;
    }
    case 0xDA: {
        const AtaCommand c = smartReturnStatus();
        // Without a stored answer mayTouch is not even called, so the first request goes to a
        // sleeping disk too. The same holds for the data and threshold pages below.
        if (status_ && !mayTouch(c)) {
            a.data = *status_;
            return a;
        }
        AtaOutcome o = run(c);
        if (!o.ok()) return answerFor(o);
        a.data = {o.registers.lbaMid, o.registers.lbaHigh};
        status_ = a.data;
        return a;
    }
    case 0xD0:
    case 0xD1: {
        const AtaCommand c = feature == 0xD0 ? smartReadData() : smartReadThresholds();
        auto& cache = feature == 0xD0 ? data_ : thresholds_;
        if (cache && !mayTouch(c)) {
            a.data = *cache;
            return a;
        }
        AtaOutcome o = run(c);
        if (!o.ok()) return answerFor(o);
        // Checked before storing, so a damaged page does not replace the last good one.
        if (!sectorChecksumOk(o.data)) return driveFailure(board::kErrorCrc, board::kSmartIdeError, 0);
        cache = o.data;
        a.data = std::move(o.data);
        return a;
    }
    default: return driveFailure(ERROR_INVALID_PARAMETER, board::kSmartInvalidCommand, 0);
    }
}

PowerMode HostDisk::powerMode() {
    std::lock_guard lock(mutex_);
    if (!probe()) return PowerMode::Unknown;
    AtaOutcome o = run(checkPowerMode());
    return o.ok() ? powerModeOf(o.registers.count) : PowerMode::Unknown;
}

bool HostDisk::standby() {
    std::lock_guard lock(mutex_);
    if (!probe()) return false;
    // Otherwise a touch_ still true from an earlier check could let a read wake the disk again
    // within the window.
    checkedAt_.reset();  // the next check asks the disk again
    return run(standbyImmediate()).ok();
}

std::string HostDisk::passThroughProblem() {
    std::lock_guard lock(mutex_);
    probe();
    return problem_;
}

// Works from the IDENTIFY page kept in memory; beyond a probe that is still due, no command is
// sent.
std::optional<IdentifyFacts> HostDisk::facts() {
    std::lock_guard lock(mutex_);
    if (!probe() || !identify_) return std::nullopt;
    return identifyFacts(*identify_);
}

// Goes from the strongest name to the weakest: WWN, model and serial from the disk, the kernel's
// wwid, the serial from sysfs, and last the device name. Model "AB 1" with serial "X/2" gives
// "ata-AB_1_X_2". A WWN of 0 counts as none. facts() locks mutex_ itself, so it is not locked
// here.
std::string HostDisk::stableId() {
    auto f = facts();
    auto join = [](std::string model, const std::string& serial) {
        std::string id = model + "_" + serial;
        for (char& c : id)
            if (c == ' ' || c == '/') c = '_';
        return id;
    };
    if (f && f->wwn) {
        char b[32];
        std::snprintf(b, sizeof b, "wwn-0x%016llx", static_cast<unsigned long long>(f->wwn));
        return b;
    }
    if (f && !f->serial.empty()) return "ata-" + join(f->model, f->serial);
    if (!disk_.wwid.empty()) return disk_.wwid;
    if (!disk_.serial.empty()) return std::string(transportName(disk_.transport)) + "-" + join(disk_.model, disk_.serial);
    // Nothing on the disk names it: only its place, which may change.
    return std::string(transportName(disk_.transport)) + "-" + disk_.name + " (no serial)";
}

} // namespace hostdisks
