/*
 * Reports a mirrored pair of disks as gauges and state sets, over one controller handle kept open
 * between reads. A read opens the handle if need be, asks for the array's status and goes on to
 * the two disks only once that is answered. An unanswered array status closes the handle, so the
 * next read opens it anew. What is remembered from earlier reads tells a missing mirror from a
 * failed reading and keeps a disk's serial on its metrics after the disk breaks.
 */
#include "local_common.h"

#include <array>
#include <protocols/smdriver.h>

namespace hwexporter {
namespace {

// The status is the index into kNames, so the order of the names matters: 3 gives "rebuilding", 7
// or -1 gives "error".
const char* arrayState(int status) {
    static const char* kNames[] = {"good", "no_device", "not_configured", "rebuilding", "reduced", "dead"};
    return status >= 0 && status <= 5 ? kNames[status] : "error";
}
// Must hold each string arrayState can return, or the present state would have no entry in the
// set.
const std::vector<std::string> kArrayStates{"good",    "no_device", "not_configured", "rebuilding",
                                            "reduced", "dead",      "error"};

// The state counts only for type 0; the other types give their name whatever the state.
// kDiskStates below must list the same strings.
const char* diskState(int type, int state) {
    switch (type) {
    case 0:
        return state == 0 ? "good" : state == 1 ? "no_device" : state == 2 ? "broken" : "error";
    case 1:
        return "cdrom";
    case 254:
        return "unknown";
    default:
        return "none";
    }
}
const std::vector<std::string> kDiskStates{"good",  "no_device", "broken", "error",
                                           "cdrom", "unknown",   "none"};

// Opens the driver only to see whether it answers and closes it at once; nothing is kept.
bool driverAnswers() {
    CQMX_Ioctl driver;
    if (driver.GetDrvHandle() != 0) return false;
    driver.CloseDrvHandle();
    return true;
}

// Lives as long as the reading made from it, so the handle and the identities carry over from one
// read to the next.
struct Mirror {
    CQMX_SmiIoctl smi;
    bool open = false;
    std::array<Identity, 2> seen; // a broken disk keeps the identity it had
    std::array<bool, 2> wasGood{};
    bool everAnswered = false;
    ~Mirror() {
        if (open) smi.CloseSmiDrvHandle();
    }
    bool read(Families& out);
};

bool Mirror::read(Families& out) {
    FamilyWriter w(out);
    // Success is 0 for opening the handle but 1 for the queries below.
    if (!open) open = smi.GetSmiDrvHandle() == 0;
    Labels array{{"array", kArray}};
    if (!open) {
        // Not present only when the box's driver answers without a controller; a controller that
        // answered before, or a box whose driver does not answer at all (the board stopped), is a
        // reading that failed: down, never "no mirror" with the mirror's alert silent.
        if (everAnswered || !driverAnswers()) return false;
        w.gauge("sysmon_mirror_present", "1 when the mirror controller answers.", array, 0);
        return true;
    }
    int status = 0, active = 0;
    if (smi.GetSmiAryStatus(&status) != 1) {
        smi.CloseSmiDrvHandle();
        open = false;
        return false;
    }
    // From here on, a controller that cannot be opened makes the read fail instead of reporting a
    // mirror that is not present.
    everAnswered = true;
    w.gauge("sysmon_mirror_present", "1 when the mirror controller answers.", array, 1);
    w.stateSet("sysmon_mirror_array_state", "State of the mirrored array (1 for the present state).", array,
               kArrayStates, arrayState(status));
    // Progress is left out when the request is not carried out or its data yields no ratio; the
    // read still succeeds.
    if (status == 3)
        if (auto data = miniport(smi, smdriver::ArrayStatus, 0, smdriver::kArrayStatusLength))
            if (auto progress = rebuildProgress(*data))
                w.gauge("sysmon_mirror_rebuild_progress_ratio",
                        "How far the rebuild of the mirrored array is (0 to 1); only while it rebuilds.",
                        array, *progress);
    if (status != 0 && smi.GetSmiActiveDrive(&active) == 1)
        w.gauge("sysmon_mirror_active_disk",
                "The disk in use while the array is not good (0 master, 1 slave).", array, active);
    for (int drive = 0; drive < 2; ++drive) {
        int type = 255, state = 1;
        if (smi.GetSmiDevStatus(drive, &type, &state) != 1) return false;
        _IDEVICEINFO info{};
        bool good = type == 0 && state == 0;
        // Asked once, and again when a disk comes back (it may be a new one), never of a sleeping disk.
        if (good && !wasGood[static_cast<std::size_t>(drive)] && !asleep(smi, drive) &&
            smi.GetSmiIdentifyDevice(drive, &info) == 1)
            seen[static_cast<std::size_t>(drive)] = identityOf(info);
        // Set only once a serial is known. A disk asleep or not identified at the first read
        // leaves the serial empty, so the next read asks again.
        wasGood[static_cast<std::size_t>(drive)] =
            good && !seen[static_cast<std::size_t>(drive)].serial.empty();
        const Identity& id = seen[static_cast<std::size_t>(drive)];
        Labels l{{"array", kArray},
                 {"disk", std::to_string(drive)},
                 {"slot", drive == 0 ? "master" : "slave"},
                 {"serial", id.serial}};
        w.stateSet("sysmon_mirror_disk_state", "State of a disk of the mirror (1 for the present state).", l,
                   kDiskStates, diskState(type, state));
    }
    return true;
}

} // namespace

Reading mirrorReading() {
    return readingOf<Mirror>();
}

} // namespace hwexporter
