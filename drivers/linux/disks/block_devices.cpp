/*
 * Turns the kernel's block folder into BlockDisk records, and turns the other ways to name a disk
 * (a node path, a by-id link, a partition) into the kernel's disk name. Listing and lookup both go
 * through readDisk, so a disk looks the same whichever way it was reached. Nothing is kept between
 * calls: each one reads the tree under the given roots afresh. A missing folder or attribute gives
 * an empty result instead of an exception.
 */
#include "block_devices.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace hostdisks {
namespace {

// Compares prefixes only: "md" covers md0 and md127, while "sda" matches none. findDisk does not
// use this filter; there the device folder alone decides.
bool skippedName(const std::string& n) {
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
        if (n.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string attr(const fs::path& p) {
    return readAttributeLine(p).value_or("");
}

// Where the sysfs entry really lives, e.g. /sys/devices/pci0000:00/.../ata1/host0/.../block/sda.
std::string devicePath(const fs::path& entry) {
    std::error_code ec;
    fs::path real = fs::canonical(entry, ec);
    // Without the resolved path the bus is invisible, so transportOf then goes by name and vendor.
    return ec ? entry.string() : real.string();
}

// The order of the tests decides: the USB path comes before the vendor, so a disk behind a USB
// bridge that reports vendor "ATA" is still Usb.
Transport transportOf(const std::string& name, const std::string& path, const std::string& vendor) {
    if (name.rfind("nvme", 0) == 0) return Transport::Nvme;
    if (path.find("/usb") != std::string::npos) return Transport::Usb;
    if (name.rfind("vd", 0) == 0) return Transport::Virtio;
    if (vendor == "ATA") return Transport::Sata;
    return Transport::Scsi;
}

BlockDisk readDisk(const Roots& roots, const fs::path& entry) {
    BlockDisk d;
    d.name = entry.filename().string();
    d.node = roots.dev / d.name;
    const fs::path device = entry / "device";
    d.vendor = attr(device / "vendor");
    if (d.vendor.rfind("0x", 0) == 0) d.vendor.clear();  // a PCI vendor number, no name
    d.model = attr(device / "model");
    d.firmware = attr(device / "rev");
    // SCSI disks show their revision as rev, NVMe controllers as firmware_rev.
    if (d.firmware.empty()) d.firmware = attr(device / "firmware_rev");
    d.serial = attr(device / "serial");
    if (d.serial.empty()) d.serial = attr(entry / "serial");  // virtio and NVMe keep it on the disk
    d.wwid = attr(device / "wwid");
    if (d.wwid.empty()) d.wwid = attr(entry / "wwid");
    d.sectors = parseUnsigned(attr(entry / "size")).value_or(0);
    d.removable = attr(entry / "removable") == "1";
    d.transport = transportOf(d.name, devicePath(entry), d.vendor);
    return d;
}

} // namespace

const char* transportName(Transport t) {
    switch (t) {
    case Transport::Sata: return "sata";
    case Transport::Usb: return "usb";
    case Transport::Nvme: return "nvme";
    case Transport::Virtio: return "virtio";
    case Transport::Scsi: return "scsi";
    }
    return "scsi";
}

std::vector<BlockDisk> listDisks(const Roots& roots) {
    std::vector<BlockDisk> disks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots.sys / "block", ec)) {
        const std::string name = entry.path().filename().string();
        // Purely virtual block devices have no device folder, so this drops those the prefixes
        // miss.
        if (skippedName(name) || !fs::exists(entry.path() / "device", ec)) continue;
        disks.push_back(readDisk(roots, entry.path()));
    }
    // Directory order is arbitrary, and HostDisks::drive takes a position in this list as the
    // drive number, so the sort keeps numbers steady while the set of disks is unchanged.
    std::sort(disks.begin(), disks.end(), [](const BlockDisk& a, const BlockDisk& b) { return naturalLess(a.name, b.name); });
    return disks;
}

std::optional<BlockDisk> findDisk(const Roots& roots, const std::string& name) {
    // Keeps the lookup to one direct entry of the block folder; an empty name would address the
    // folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    fs::path entry = roots.sys / "block" / name;
    if (!fs::exists(entry / "device", ec)) return std::nullopt;
    return readDisk(roots, entry);
}

std::optional<std::string> wholeDiskOf(const Roots& roots, const std::string& blockName) {
    if (blockName.empty() || blockName.find('/') != std::string::npos) return std::nullopt;
    std::error_code ec;
    if (fs::exists(roots.sys / "block" / blockName, ec)) return blockName;
    // A partition lives in its disk's folder: /sys/class/block/sda1 -> .../block/sda/sda1.
    fs::path real = fs::canonical(roots.sys / "class" / "block" / blockName, ec);
    // Only a partition's folder holds a partition file. The parent folder then names the disk, so
    // nvme0n1p2 gives nvme0n1 without parsing the name.
    if (ec || !fs::exists(real / "partition", ec)) return std::nullopt;
    return real.parent_path().filename().string();
}

std::optional<std::string> resolveDiskName(const Roots& roots, const std::string& configured) {
    std::string rest = configured;
    if (rest.rfind("/dev/", 0) == 0) rest = rest.substr(5);
    if (rest.empty() || rest.find("..") != std::string::npos) return std::nullopt;
    // A bare name must be a whole disk: "sda1" gives nothing here, though a link to sda1 resolves
    // to sda below.
    if (rest.find('/') == std::string::npos) return findDisk(roots, rest) ? std::optional(rest) : std::nullopt;
    // A link such as disk/by-id/wwn-0x...: its target, relative inside the dev root, names the node.
    std::error_code ec;
    fs::path link = roots.dev / rest;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    // For disk/by-id/x with target ../../sda this folds <dev>/disk/by-id/../../sda into <dev>/sda.
    // Only the last component is used, so an absolute target works under another dev root too.
    fs::path resolved = (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
    return wholeDiskOf(roots, resolved.filename().string());
}

std::vector<std::string> byIdLinks(const Roots& roots, const std::string& name) {
    std::vector<std::string> links;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots.dev / "disk" / "by-id", ec)) {
        fs::path target = fs::read_symlink(entry.path(), ec);
        // Comparing the whole last component leaves out partition links, whose target is sda1 and
        // not sda.
        if (!ec && target.filename() == name) links.push_back("/dev/disk/by-id/" + entry.path().filename().string());
    }
    std::sort(links.begin(), links.end());
    return links;
}

std::optional<std::string> notAtaReason(const BlockDisk& d) {
    switch (d.transport) {
    case Transport::Nvme: return "an NVMe disk: its health log is no ATA SMART data";
    case Transport::Virtio: return "a virtio disk: the host does not pass ATA commands through";
    default: return std::nullopt;
    }
}

} // namespace hostdisks
