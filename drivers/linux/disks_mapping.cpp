/*
 * Translates between the [disks] section of the mapping file and the settings of the host disks.
 * Reading checks each entry and throws an error tied to the first one that does not fit; writing
 * turns what discovery found into a section with the same keys, and leaves a commented line where
 * there is no stable name to give.
 */
#include "disks_mapping.h"

#include "sysfs_files.h"

namespace hwhost {

DisksMapping readDisksMapping(const ConfigFile& f, const HostSettings& host) {
    DisksMapping m;
    m.config.roots = host.roots;
    for (const auto& e : f.section("disks")) {
        if (e.words.size() != 1) throw f.error(e, "expected one value");
        const std::string& v = e.words[0];
        // Reads the current entry's value as a number from 0 to most; the bound is checked before
        // the cast to int, so the cast cannot overflow.
        auto count = [&](int most) {
            auto n = hostdisks::parseUnsigned(v);
            if (!n || *n > static_cast<std::uint64_t>(most)) throw f.error(e, "expected 0 to " + std::to_string(most));
            return static_cast<int>(*n);
        };
        // The length check sends a bare "drive" on to the unknown-setting error; "drive12" yields
        // drive 12.
        if (e.key.rfind("drive", 0) == 0 && e.key.size() > 5) {
            auto n = hostdisks::parseUnsigned(e.key.substr(5));
            if (!n || *n > 255) throw f.error(e, "a drive is drive0 to drive255");
            if (v.rfind("/dev/", 0) != 0) throw f.error(e, "expected a disk under /dev, e.g. /dev/disk/by-id/...");
            m.config.drives[static_cast<int>(*n)] = v;
        } else if (e.key == "mirror") {
            // "none" only switches the mirror off and leaves config.mirror as it was.
            m.config.mirrorEnabled = v != "none";
            if (v != "none") m.config.mirror = v;
        } else if (e.key == "controller-port") {
            m.controllerPort = count(15);
        } else if (e.key == "standby-skips") {
            m.config.power.skipLimit = count(10000);
        } else {
            throw f.error(e, "unknown setting (known: driveN, mirror, controller-port, standby-skips)");
        }
    }
    return m;
}

std::string startingDisksMapping(const hostdisks::Discovery& found) {
    std::string text = "\n[disks]\n";
    for (const auto& d : found.disks) {
        if (d.physicalDrive < 0) continue;
        // A by-id link names the disk wherever it is plugged; without one the sysfs order stays.
        std::string link = d.links.empty() ? "" : d.links.front();
        // A wwn link is preferred, the last one if there are several; otherwise the first link
        // stays.
        for (const auto& l : d.links)
            if (l.find("/wwn-") != std::string::npos) link = l;
        text += (link.empty() ? "# drive" + std::to_string(d.physicalDrive) + " = (no stable link for " + d.name + ")"
                              : "drive" + std::to_string(d.physicalDrive) + " = " + link) +
                "\n";
    }
    bool mirror = false;
    for (const auto& a : found.arrays)
        if (a.mirror && !a.uuid.empty()) {
            text += "mirror = uuid:" + a.uuid + "\n";
            mirror = true;
        }
    if (!mirror) text += "# mirror = none  (" + (found.mirrorProblem.empty() ? "no array" : found.mirrorProblem) + ")\n";
    return text;
}

} // namespace hwhost
