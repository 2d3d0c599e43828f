// Fixture trees of sysfs and dev for the host disks: whole disks on their buses, partitions, md
// arrays with their members, and the by-id links udev would make. Nothing here is a real device.
#pragma once

#include "sysfs_files.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace hostdisks::testing {

namespace fs = std::filesystem;

// One member of an md array. setArray turns it into a folder md/dev-sda1 with the files state,
// slot and recovery_start, and writes the strings there as given.
struct MemberSpec {
    std::string device;  // "sda1"
    std::string state;   // "in_sync", "faulty", "spare", ...
    std::string slot = "none";
    std::string recoveryStart = "none";
};

// What setArray writes for one array. The defaults describe an idle, complete two-disk raid1, so a
// test changes only the fields it is about; members starts empty, and without entries the array
// gets no dev- folders.
struct ArraySpec {
    std::string level = "raid1";
    std::string arrayState = "clean";
    std::string degraded = "0";
    std::string syncAction = "idle";
    std::string syncCompleted = "none";
    std::string resyncStart = "none";
    std::string uuid = "3a1f7c2e-55b0-4d1e-9a8c-0f6b2d4e8c11";
    std::string raidDisks = "2";
    std::uint64_t sectors = 1953257472;
    std::vector<MemberSpec> members;
};

// Owns a fresh temporary directory that holds a sys and a dev side by side. Build it up in order:
// a disk must exist before its partitions are added or its stat is changed, because those calls
// find the disk through its link in sys/block.
class SysfsTree {
public:
    SysfsTree() {
        char pattern[] = "/tmp/host-disks-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array and not
        // a string literal.
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "sys" / "block");
        fs::create_directories(root_ / "sys" / "class" / "block");
        fs::create_directories(root_ / "dev" / "disk" / "by-id");
    }
    ~SysfsTree() {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(root_, ec);
    }
    // A copy would remove the same directory a second time, under an object still using it.
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    Roots roots() const {
        Roots r;
        r.sys = root_ / "sys";
        r.dev = root_ / "dev";
        return r;
    }
    fs::path sys() const { return root_ / "sys"; }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream truncates the old content and closes at the end of the statement,
        // so a reader sees the new value at once.
        std::ofstream(file) << text << "\n";
    }

    // A whole disk under a bus path such as "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0".
    void addDisk(const std::string& name, const std::string& bus, const std::string& vendor, const std::string& model,
                 std::uint64_t sectors = 1953525168) {
        fs::path dir = root_ / "sys" / "devices" / bus / "block" / name;
        fs::create_directories(dir / "device");
        write(dir / "device" / "vendor", vendor);
        write(dir / "device" / "model", model);
        write(dir / "device" / "rev", "1A01");
        write(dir / "size", std::to_string(sectors));
        write(dir / "removable", "0");
        write(dir / "stat", "0 0 0 0 0 0 0 0 0 0 0");
        // As in sysfs, the real folder lies under devices and the block entries are links to it.
        // They are relative, e.g. ../devices/pci0000:00/..., so they resolve inside this tree and
        // not in the host's /sys.
        fs::create_directory_symlink(fs::relative(dir, root_ / "sys" / "block"), root_ / "sys" / "block" / name);
        fs::create_directory_symlink(fs::relative(dir, root_ / "sys" / "class" / "block"),
                                     root_ / "sys" / "class" / "block" / name);
        std::ofstream(root_ / "dev" / name) << "";  // a plain file standing for the node
    }
    void addSataDisk(const std::string& name, int port, const std::string& model = "WDC WD10EZEX-08WN4A0") {
        const std::string n = std::to_string(port);
        // ata numbers count from 1 and hosts from 0: port 1 becomes
        // ata2/host1/target1:0:0/1:0:0:0.
        addDisk(name, "pci0000:00/0000:00:17.0/ata" + std::to_string(port + 1) + "/host" + n + "/target" + n + ":0:0/" + n + ":0:0:0",
                "ATA", model);
    }
    void addPartition(const std::string& disk, const std::string& part) {
        // Following the link puts the partition's folder inside its disk's folder, as sysfs nests
        // them; canonical throws if the disk was not added.
        fs::path dir = fs::canonical(root_ / "sys" / "block" / disk) / part;
        // The partition number is what follows the disk's name: "sda1" on "sda" gives "1".
        write(dir / "partition", part.substr(disk.size()));
        write(dir / "size", "1953257472");
        // Only class/block gets a link, because sys/block lists whole disks and no partitions.
        fs::create_directory_symlink(fs::relative(dir, root_ / "sys" / "class" / "block"),
                                     root_ / "sys" / "class" / "block" / part);
    }
    void addByIdLink(const std::string& link, const std::string& target) {
        // Two levels up from dev/disk/by-id is dev itself, so a target of "sda" reaches dev/sda.
        fs::create_symlink("../../" + target, root_ / "dev" / "disk" / "by-id" / link);
    }
    void setStat(const std::string& disk, std::uint64_t reads, std::uint64_t writes) {
        // Completed reads are the first field of stat and completed writes the fifth; the others
        // stay 0.
        write(fs::canonical(root_ / "sys" / "block" / disk) / "stat",
              std::to_string(reads) + " 0 0 0 " + std::to_string(writes) + " 0 0 0 0 0 0 0 0 0 0 0 0");
    }

    // Can be called again for the same name to move an array to another state.
    void setArray(const std::string& name, const ArraySpec& a) {
        fs::path dir = root_ / "sys" / "devices" / "virtual" / "block" / name;
        std::error_code ec;
        // The old md folder goes first, or members missing from the new list would linger as dev-
        // folders.
        fs::remove_all(dir / "md", ec);
        fs::create_directories(dir / "md");
        // On a second call the link is already there, and creating it again would throw.
        if (!fs::exists(root_ / "sys" / "block" / name))
            fs::create_directory_symlink(fs::relative(dir, root_ / "sys" / "block"), root_ / "sys" / "block" / name);
        write(dir / "size", std::to_string(a.sectors));
        const fs::path md = dir / "md";
        write(md / "level", a.level);
        write(md / "array_state", a.arrayState);
        write(md / "degraded", a.degraded);
        write(md / "sync_action", a.syncAction);
        write(md / "sync_completed", a.syncCompleted);
        write(md / "resync_start", a.resyncStart);
        write(md / "uuid", a.uuid);
        write(md / "raid_disks", a.raidDisks);
        for (const auto& m : a.members) {
            const fs::path dev = md / ("dev-" + m.device);
            write(dev / "state", m.state);
            write(dev / "slot", m.slot);
            write(dev / "recovery_start", m.recoveryStart);
        }
    }

    // Two SATA disks with one partition each, the usual way to build a mirror.
    void addMirrorDisks() {
        addSataDisk("sda", 0);
        addSataDisk("sdb", 1);
        addPartition("sda", "sda1");
        addPartition("sdb", "sdb1");
    }

private:
    fs::path root_;
};

} // namespace hostdisks::testing
