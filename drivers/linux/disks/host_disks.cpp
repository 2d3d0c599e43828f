/*
 * Answers requests to numbered drives and to the mirror controller from sysfs and the HostDisk
 * objects. A drive request turns its number into a HostDisk and hands that to the board's SMART
 * code. A controller request builds an MdController, which takes a snapshot of the array, and the
 * board's miniport code calls back into it. The controller lives for one request only, so whatever
 * must last longer, such as the I/O counts and the HostDisk objects, is kept in HostDisks, where
 * both routes share it.
 */
#include "host_disks.h"

#include <windows.h>

#include <algorithm>
#include <sstream>

namespace hostdisks {

using board::MiniportReason;

std::optional<std::uint64_t> completedIos(const Roots& roots, const std::string& name) {
    auto line = readAttributeLine(roots.sys / "block" / name / "stat");
    if (!line) return std::nullopt;
    std::istringstream in(*line);
    std::vector<std::uint64_t> fields;
    std::uint64_t v;
    while (in >> v) fields.push_back(v);
    // The oldest layout has 11 fields; a shorter line is not trusted to hold the counts.
    if (fields.size() < 11) return std::nullopt;
    // Fields 1 and 5 count completed reads and writes, 12 and 16 discards and flushes (newer kernels).
    std::uint64_t ios = fields[0] + fields[4];
    // The length checks ask for a complete group, 15 fields with discards and 17 with flushes. 100
    // reads, 40 writes, 3 discards and 2 flushes give 145 on a 17-field line, and 140 on one of 11
    // fields.
    if (fields.size() >= 15) ios += fields[11];
    if (fields.size() >= 17) ios += fields[15];
    return ios;
}

// The md array as the mirror controller. SMART and standby go to the member's whole disk.
class MdController final : public board::MirrorController {
public:
    explicit MdController(HostDisks& disks)
        : disks_(disks), array_(readArray(disks.config_.roots, disks.mirrorName_)), state_(mirrorState(array_)) {}

    void arrayStatus(std::span<std::uint8_t> data) override {
        std::uint32_t members = 0;
        for (const auto& d : state_.drives)
            if (d.type == kDeviceDisk) ++members;
        namespace at = board::array_status;
        board::putU32(data, at::kMembers, members);
        board::putU32(data, at::kStatus, static_cast<std::uint32_t>(state_.arrayStatus));
        board::putU32(data, at::kRebuildProgress, state_.rebuildPermille.value_or(board::kNoRebuildProgress));
        // The field has 32 bits, so larger arrays are capped: 5000000000 sectors are reported as
        // 4294967295, where a plain cast would wrap to 705032704. Without an array it is 0.
        board::putU32(data, at::kSectors,
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(array_ ? array_->sectors : 0, 0xFFFFFFFF)));
        board::putU32(data, at::kActive, state_.active);
    }

    // The drive number indexes the snapshot without a range check, here and in memberDisk, so
    // callers must pass a valid one.
    void deviceStatus(int drive, std::span<std::uint8_t> data) override {
        const MirrorDrive& d = state_.drives[static_cast<std::size_t>(drive)];
        namespace at = board::device_status;
        board::putU32(data, at::kType, static_cast<std::uint32_t>(d.type));
        board::putU32(data, at::kState, static_cast<std::uint32_t>(d.state));
        // For an empty slot only type and state are written; the other fields stay as the caller
        // prepared them.
        if (d.type != kDeviceDisk || d.disk.empty()) return;
        if (auto b = findDisk(disks_.config_.roots, d.disk)) {
            board::putU32(data, at::kSectors, static_cast<std::uint32_t>(std::min<std::uint64_t>(b->sectors, 0xFFFFFFFF)));
            board::putText(data, at::kModel, at::kModelWidth, b->model);
            board::putText(data, at::kSerial, at::kSerialWidth, b->serial);
            board::putText(data, at::kFirmware, at::kFirmwareWidth, b->firmware);
        }
    }

    MiniportReason standby(int drive) override {
        auto target = memberDisk(drive);
        if (!target) return board::kNoSuchDrive;
        // A good mirror is one volume: both disks spin down together, as the board's controller does.
        bool done = target->standby();
        // 1 - drive turns 0 into 1 and 1 into 0. standby() stands before && done so that the
        // second disk is asked even when the first refused. In an array that is not good only the
        // requested disk is stopped.
        if (state_.arrayStatus == kArrayGood)
            if (auto other = memberDisk(1 - drive)) done = other->standby() && done;
        return done ? board::kMiniportDone : board::kAborted;
    }

    // Reports whether the member disks did any I/O since the previous call, and uses the answer up
    // by storing the new counts. With sda at 140 both times the result is false; at 141 it is true
    // once, then false again while the count stays there.
    bool takeAccessed() override {
        std::map<std::string, std::uint64_t> now;
        bool known = true;
        for (const auto& d : state_.drives) {
            if (d.disk.empty()) continue;
            auto ios = completedIos(disks_.config_.roots, d.disk);
            if (!ios) known = false;
            else now[d.disk] = *ios;
        }
        // Without a baseline, or when a count cannot be read, the disks count as used: better a
        // late spin-down than one under a running program.
        const bool accessed = !known || !disks_.ioKnown_ || now != disks_.ioCounts_;
        disks_.ioCounts_ = std::move(now);
        // Storing a failed read as unknown makes the next call report use as well, since there is
        // no full set of counts to compare with.
        disks_.ioKnown_ = known;
        return accessed;
    }

    MiniportReason smart(int drive, std::uint32_t function, std::span<std::uint8_t> data) override {
        auto target = memberDisk(drive);
        if (!target) return board::kNoSuchDrive;
        // The disk is there but not in good state, so it is refused before any command is sent,
        // and with a different reason than an absent one.
        if (state_.drives[static_cast<std::size_t>(drive)].state != kDiskGood) return board::kAborted;
        board::DriveAnswer a;
        // Functions 0xC0 to 0xC4 become the SMART feature codes HostDisk::smart takes; 0xC5 asks
        // for the IDENTIFY data instead.
        switch (function) {
        case 0xC0: a = target->smart(0xD8); break;
        case 0xC1: a = target->smart(0xD9); break;
        case 0xC2: a = target->smart(0xDA); break;
        case 0xC3: a = target->smart(0xD0); break;
        case 0xC4: a = target->smart(0xD1); break;
        case 0xC5: a = target->identify(); break;
        default: return board::kUnknownFunction;
        }
        if (a.error) return board::kAborted;
        // Bounded by the shorter side; bytes of the caller's buffer beyond the answer are left as
        // they were.
        std::copy_n(a.data.begin(), std::min(a.data.size(), data.size()), data.begin());
        return board::kMiniportDone;
    }

private:
    // Null for a slot without a usable disk, which the callers report as kNoSuchDrive. A disk that
    // is present but not good is still returned, so standby can reach it while smart refuses it.
    std::shared_ptr<HostDisk> memberDisk(int drive) {
        const MirrorDrive& d = state_.drives[static_cast<std::size_t>(drive)];
        if (d.type != kDeviceDisk || d.state == kDiskMissing || d.disk.empty()) return nullptr;
        return disks_.disk(d.disk);
    }

    HostDisks& disks_;
    // Must stay declared before state_: members are initialised in this order, and state_ is
    // computed from array_.
    std::optional<MdArray> array_;
    MirrorState state_;
};

HostDisks::HostDisks(DisksConfig config, std::shared_ptr<ScsiTransport> transport)
    : config_(std::move(config)), transport_(std::move(transport)) {
    std::string why;
    // The mirror's name is settled once, here; empty means none was found or the mirror is
    // switched off. Only the array's state is read again for each request.
    if (config_.mirrorEnabled) mirrorName_ = mirrorArray(why).value_or("");
}

// One HostDisk per name, so its last readings and skip count survive between requests and are
// shared by drive and controller. A known name is returned without looking at sysfs again; a
// failed lookup is not remembered, so a disk that appears later is found.
std::shared_ptr<HostDisk> HostDisks::disk(const std::string& name) {
    if (auto it = disks_.find(name); it != disks_.end()) return it->second;
    auto found = findDisk(config_.roots, name);
    if (!found) return nullptr;
    auto d = std::make_shared<HostDisk>(std::move(*found), transport_, config_.power);
    disks_[name] = d;
    return d;
}

std::shared_ptr<HostDisk> HostDisks::drive(int n) {
    if (n < 0) return nullptr;
    // A configured number that does not resolve gives nothing and does not fall back to the list,
    // so another disk never answers in its place. Numbers not configured are positions in the full
    // list: with sda and sdb present and 0 mapped to sdb, 1 is sdb as well.
    if (auto it = config_.drives.find(n); it != config_.drives.end()) {
        auto name = resolveDiskName(config_.roots, it->second);
        return name ? disk(*name) : nullptr;
    }
    auto all = listDisks(config_.roots);
    if (static_cast<std::size_t>(n) >= all.size()) return nullptr;
    return disk(all[static_cast<std::size_t>(n)].name);
}

std::optional<std::string> HostDisks::mirrorArray(std::string& why) const {
    if (!config_.mirrorEnabled) {
        why = "the mapping switches the mirror off";
        return std::nullopt;
    }
    return chooseArray(config_.roots, config_.mirror, why);
}

board::Reply HostDisks::driveRequest(int n, std::uint32_t code, const board::Bytes& in, std::uint32_t outSize) {
    auto d = drive(n);
    if (!d) {
        board::Reply r;
        r.error = ERROR_DEVICE_NOT_CONNECTED;
        return r;
    }
    board::Reply r = board::smartDriveRequest(*d, n, code, in, outSize);
    // The reply must not exceed the output size the caller gave.
    if (r.bytes.size() > outSize) r.bytes.resize(outSize);
    return r;
}

board::Reply HostDisks::controllerRequest(std::uint32_t code, const board::Bytes& in, std::uint32_t outSize) {
    MdController controller(*this);
    board::Reply r = board::miniportRequest(controller, code, in, outSize);
    if (r.bytes.size() > outSize) r.bytes.resize(outSize);
    return r;
}

} // namespace hostdisks
