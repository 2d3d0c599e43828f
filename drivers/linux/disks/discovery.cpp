/*
 * Gathers a report on disks and md arrays through HostDisks and renders it as text. The drive
 * numbers are worked out first, so that each listed disk can be matched to the number that serves
 * it; then the arrays are read and compared with the one chosen as the mirror. Trouble with one
 * disk or array ends up as text in the report and does not stop the rest. formatDiscovery works
 * from the finished report alone and touches no device.
 */
#include "discovery.h"

#include <cstring>
#include <sstream>

namespace hostdisks {

Discovery discover(HostDisks& disks, int maxDrives) {
    Discovery out;
    const Roots& roots = disks.config().roots;
    std::map<std::string, int> served;
    // Counting down lets the lowest number win when several lead to one disk: with 0 and 3 both on
    // sda, 3 is stored first and 0 overwrites it. Numbers from maxDrives up are not tried, so a
    // disk served only there keeps -1.
    for (int n = maxDrives - 1; n >= 0; --n)
        if (auto d = disks.drive(n)) served[d->disk().name] = n;
    for (const BlockDisk& b : listDisks(roots)) {
        DiskReport r;
        r.name = b.name;
        r.transport = transportName(b.transport);
        r.sectors = b.sectors;
        r.links = byIdLinks(roots, b.name);
        if (auto it = served.find(b.name); it != served.end()) r.physicalDrive = it->second;
        auto disk = disks.disk(b.name);
        // Disks that cannot take ATA commands get 0 without their node being asked.
        r.sgVersion = notAtaReason(b) ? 0 : disks.transport().sgVersion(b.node);
        r.problem = disk->passThroughProblem();
        // Provisional: a working pass-through is not enough, and the IDENTIFY facts below can
        // still turn this off.
        r.smart = r.problem.empty();
        if (auto f = disk->facts()) {
            r.model = f->model;
            r.serial = f->serial;
            r.firmware = f->firmware;
            if (!f->smartSupported) {
                r.smart = false;
                r.problem = "the disk does not list the SMART feature set";
            }
        } else {
            // "ATA" is the vendor SCSI/ATA translation fills in and says nothing about the maker,
            // so it is left out. Any other vendor goes in front: "ACME" and "Disk 1" give "ACME
            // Disk 1".
            r.model = b.vendor.empty() || b.vendor == "ATA" ? b.model : b.vendor + " " + b.model;
            r.serial = b.serial;
            r.firmware = b.firmware;
        }
        r.stableId = disk->stableId();
        if (b.transport == Transport::Nvme) {
            std::uint8_t page[kNvmeLogPageSize] = {};
            // A nonzero result is an errno; the page is parsed only after a successful read, as it
            // would otherwise be all zeros.
            if (int e = disks.transport().nvmeLogPage(b.node, 0x02, page); e != 0)
                r.nvmeProblem = std::strerror(e);
            else
                r.nvme = parseNvmeHealth(page);
        }
        out.disks.push_back(std::move(r));
    }

    std::string why;
    auto mirror = disks.mirrorArray(why);
    if (!mirror) out.mirrorProblem = why;
    for (const std::string& name : listArrays(roots)) {
        auto a = readArray(roots, name);
        // An array may be stopped between the listing and this read.
        if (!a) continue;
        ArrayReport r;
        r.name = a->name;
        r.uuid = a->uuid;
        r.level = a->level;
        r.arrayState = a->arrayState;
        r.syncAction = a->syncAction;
        r.problems = a->problems;
        for (const MdMember& m : a->members) {
            std::string state;
            for (const char* w : {"in_sync", "faulty", "spare", "write_mostly"}) {
                // The words must match the loop's list, since the last branch takes whatever is
                // not named before it. A member with the first and last flags set reads
                // "in_sync,write_mostly", one with none reads "-".
                const bool on = std::string(w) == "in_sync"   ? m.flags.inSync
                                : std::string(w) == "faulty"  ? m.flags.faulty
                                : std::string(w) == "spare"   ? m.flags.spare
                                                              : m.flags.writeMostly;
                if (on) state += (state.empty() ? "" : ",") + std::string(w);
            }
            r.members.push_back(m.device + " (" + (m.disk.empty() ? "?" : m.disk) + "): " +
                                (state.empty() ? "-" : state) + ", slot " + (m.slot ? std::to_string(*m.slot) : "none"));
        }
        r.mirror = mirror && *mirror == name;
        // For other arrays controllerStatus stays -1, which is why formatDiscovery looks it up
        // only when mirror is set.
        if (r.mirror) r.controllerStatus = mirrorState(a).arrayStatus;
        out.arrays.push_back(std::move(r));
    }
    return out;
}

std::string formatDiscovery(const Discovery& d) {
    // Indexed by the controller's array status, so the order is fixed: 0 is "Good", 6 is "Error".
    static const char* const kStatus[] = {"Good", "No Device", "Un Config", "ReBuild", "Reduced", "Dead", "Error"};
    std::ostringstream o;
    for (const DiskReport& r : d.disks) {
        o << "disk " << r.stableId << " (" << r.name << ", " << r.transport << ")";
        if (r.physicalDrive >= 0) o << " as PhysicalDrive" << r.physicalDrive;
        o << "\n  model \"" << r.model << "\", serial \"" << r.serial << "\", firmware \"" << r.firmware << "\", "
          << r.sectors / 2 / 1000 / 1000 << " GB\n";
        o << "  SMART pass-through: " << (r.smart ? "works" : "no, " + r.problem);
        if (r.sgVersion) o << " (SG_IO " << r.sgVersion << ")";
        o << "\n";
        if (r.nvme) o << "  NVMe health: " << nvmeHealthText(*r.nvme) << "\n";
        if (!r.nvmeProblem.empty()) o << "  NVMe health: cannot be read: " << r.nvmeProblem << "\n";
        for (const auto& l : r.links) o << "  " << l << "\n";
    }
    if (d.disks.empty()) o << "no disks\n";
    for (const ArrayReport& a : d.arrays) {
        o << "md " << a.name << " uuid " << (a.uuid.empty() ? "?" : a.uuid) << ": " << a.level << ", " << a.arrayState
          << (a.syncAction.empty() ? "" : ", " + a.syncAction);
        // A status above 6 is shown as "Error" instead of reading past the table.
        if (a.mirror) o << ", the mirror: \"" << kStatus[std::min(a.controllerStatus, 6)] << "\"";
        o << "\n";
        for (const auto& m : a.members) o << "  " << m << "\n";
        for (const auto& p : a.problems) o << "  unexpected " << p << "\n";
    }
    if (!d.mirrorProblem.empty()) o << "no mirror: " << d.mirrorProblem << "\n";
    return o.str();
}

} // namespace hostdisks
