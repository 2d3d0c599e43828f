// A fake behind the SG_IO seam: ATA disks that answer ATA PASS-THROUGH (16) from recorded sectors as
// libata's translation does, keep a power mode, and record every CDB they receive.
#pragma once

#include "ata_pages.h"
#include "transport.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

namespace hostdisks::testing {

struct FakeAtaDisk {
    Sector identify = identifySector();
    Sector data = smartDataSector();
    Sector thresholds = thresholdSector();
    bool smartEnabled = true;
    bool exceeded = false;
    bool sleeping = false;
    int wakes = 0;
    // Faults: an errno from the ioctl, a bridge without SAT, fewer data bytes, the fixed sense form.
    int ioctlError = 0;
    bool refusesPassThrough = false;
    std::size_t shortBy = 0;
    bool fixedSense = false;
    std::vector<Cdb> cdbs;
};

class FakeTransport final : public ScsiTransport {
public:
    FakeAtaDisk& disk(const std::filesystem::path& node) { return disks_[node.filename().string()]; }
    std::vector<Cdb> cdbs(const std::string& name) { return disks_[name].cdbs; }
    // The ATA command bytes (CDB byte 14) one disk received, and the features byte for SMART.
    std::vector<std::string> commands(const std::string& name) {
        std::vector<std::string> out;
        for (const Cdb& c : disks_[name].cdbs) {
            char b[16];
            std::snprintf(b, sizeof b, c[14] == 0xB0 ? "B0/%02X" : "%02X", c[14] == 0xB0 ? c[4] : c[14]);
            out.push_back(b);
        }
        return out;
    }

    ScsiResult execute(const std::filesystem::path& node, const Cdb& cdb, std::span<std::uint8_t> out) override {
        std::lock_guard lock(mutex_);
        FakeAtaDisk& d = disks_[node.filename().string()];
        d.cdbs.push_back(cdb);
        ScsiResult r;
        if (d.ioctlError) {
            r.error = d.ioctlError;
            return r;
        }
        if (cdb[0] != 0x85 || d.refusesPassThrough) return senseOnly(r, fixedHeader(0x05, 0x20, 0x00));
        const std::uint8_t command = cdb[14], features = cdb[4];
        auto wake = [&] {
            if (d.sleeping) ++d.wakes;
            d.sleeping = false;
        };
        auto sector = [&](const Sector& s) {
            wake();
            std::size_t n = std::min(out.size(), s.size() - std::min(d.shortBy, s.size()));
            std::copy_n(s.begin(), n, out.begin());
            r.transferred = n;
            return r;
        };
        switch (command) {
        case 0xEC: return sector(d.identify);
        case 0xE5: return registers(r, d, d.sleeping ? 0x00 : 0xFF, 0, 0, 0x50, 0);
        case 0xE0:
            d.sleeping = true;
            return r;
        case 0xE3: return r;
        case 0xB0:
            if (cdb[10] != 0x4F || cdb[12] != 0xC2) return registers(r, d, 0, 0, 0, 0x51, 0x04);
            wake();
            if (features == 0xD8 || features == 0xD9) {
                d.smartEnabled = features == 0xD8;
                return r;
            }
            if (!d.smartEnabled) return registers(r, d, 0, 0, 0, 0x51, 0x04);
            if (features == 0xDA) return registers(r, d, 0, d.exceeded ? 0xF4 : 0x4F, d.exceeded ? 0x2C : 0xC2, 0x50, 0);
            if (features == 0xD0) return sector(d.data);
            if (features == 0xD1) return sector(d.thresholds);
            return registers(r, d, 0, 0, 0, 0x51, 0x04);
        default: return registers(r, d, 0, 0, 0, 0x51, 0x04);
        }
    }

    int sgVersion(const std::filesystem::path& node) override {
        std::lock_guard lock(mutex_);
        return disks_[node.filename().string()].ioctlError ? 0 : 30527;
    }

    // NVMe health pages by disk name; a disk without one answers as a controller that refuses.
    std::map<std::string, std::vector<std::uint8_t>> nvmePages;
    int nvmeLogPage(const std::filesystem::path& node, std::uint8_t logId,
                    std::span<std::uint8_t> data) override {
        std::lock_guard lock(mutex_);
        auto it = nvmePages.find(node.filename().string());
        if (logId != 0x02 || it == nvmePages.end()) return EIO;
        std::copy_n(it->second.begin(), std::min(it->second.size(), data.size()), data.begin());
        return 0;
    }

private:
    static std::vector<std::uint8_t> fixedHeader(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
        std::vector<std::uint8_t> s(18, 0);
        s[0] = 0x70;
        s[2] = key;
        s[7] = 10;
        s[12] = asc;
        s[13] = ascq;
        return s;
    }
    static ScsiResult senseOnly(ScsiResult r, std::vector<std::uint8_t> sense) {
        r.status = 2;
        r.sense = std::move(sense);
        return r;
    }
    // The registers after a command, as libata reports them: recovered error 00/1D with the ATA
    // status return descriptor, or ABORTED COMMAND when the status has its error bit.
    static ScsiResult registers(ScsiResult r, const FakeAtaDisk& d, std::uint8_t count, std::uint8_t mid,
                                std::uint8_t high, std::uint8_t status, std::uint8_t error) {
        const bool failed = status & 0x01;
        const std::uint8_t key = failed ? 0x0B : 0x01, asc = 0x00, ascq = failed ? 0x00 : 0x1D;
        if (d.fixedSense) {
            auto s = fixedHeader(key, asc, ascq);
            s[3] = error;
            s[4] = status;
            s[6] = count;
            s[10] = mid;
            s[11] = high;
            if (failed) s[12] = 0, s[13] = 0x1D;  // ATA information is carried with 00/1D in this form
            return senseOnly(r, s);
        }
        std::vector<std::uint8_t> s = {0x72, key, asc, ascq, 0, 0, 0, 14,
                                       0x09, 0x0C, 0, error, 0, count, 0, 0, 0, mid, 0, high, 0xA0, status};
        return senseOnly(r, s);
    }

    std::mutex mutex_;
    std::map<std::string, FakeAtaDisk> disks_;
};

} // namespace hostdisks::testing
