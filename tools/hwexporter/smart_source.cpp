/*
 * Turns the SMART data of drives 0 and 1 into metrics, through the mirror controller when it opens
 * and through the operating system otherwise. Each successful reading of a disk is built in a
 * store of its own and then copied to the output, so that it can be repeated while the disk
 * sleeps. When neither disk gives a reading, the controller is closed and the next read chooses
 * the way again. Temperatures are worked out from the raw bytes, whose layout differs between
 * makers.
 */
#include "local_common.h"

#include <cli/smart_attributes.h>
#include <diskhealth.h>

#include <array>

namespace hwexporter {
namespace {

// The handle, the last readings and their labels outlive a single read; both arrays are indexed by
// drive.
struct Smart {
    CQMX_SmiIoctl smi;
    bool controller = false;
    std::array<Families, 2> last; // of a disk asleep: what it said when it was awake
    std::array<Labels, 2> labels;
    ~Smart() {
        if (controller) smi.CloseSmiDrvHandle();
    }
    bool read(Families& out);
};

// Starts zeroed, so an attribute slot that is not filled keeps id 0 and is skipped later.
struct SmartData {
    _IDEVICEINFO info{};
    _SMARTATTRIBUTE attrs[30]{};
    _SMARTATTRTHRESHOLD thresholds[30]{};
    int exceeded = 0;
};

// Through the operating system's SMART interface, for disks the mirror controller does not hold.
bool readThroughSystem(int drive, SmartData& d) {
    // Past this check the handle is closed on each path: the calls below are joined by && and
    // leave through the one CloseSMART.
    HANDLE h = OpenSMART(drive);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetIdentifyDevice(h, &d.info) && ReadSMARTAttribute(h, d.attrs) &&
              ReadSMARTAttributeThresholds(h, d.thresholds) && GetSMARTStatus(h, &d.exceeded) == 1;
    CloseSMART(h);
    return ok;
}

// All four requests must succeed; the first failure skips the rest, and the caller drops what was
// already filled in.
bool readThroughController(CQMX_SmiIoctl& smi, int drive, SmartData& d) {
    return smi.GetSmiIdentifyDevice(drive, &d.info) == 1 && smi.ReadSmiSMARTAttribute(drive, d.attrs) == 1 &&
           smi.ReadSmiSMARTAttributeThresholds(drive, d.thresholds) == 1 &&
           smi.GetSmiSMARTStatus(drive, &d.exceeded) == 1;
}

bool Smart::read(Families& out) {
    static const char* kStandbyHelp =
        "1 while the disk sleeps: its SMART values are those of its last reading awake.";
    if (!controller) controller = smi.GetSmiDrvHandle() == 0;
    bool any = false;
    for (int drive = 0; drive < 2; ++drive) {
        Families& lastOfDisk = last[static_cast<std::size_t>(drive)];
        // A disk without a stored reading is asked even if it sleeps, as there is nothing to
        // repeat for it.
        if (controller && !lastOfDisk.empty() && asleep(smi, drive)) {
            // Leave a sleeping disk be: its last reading stands, marked as such.
            append(out, lastOfDisk);
            FamilyWriter(out).gauge("sysmon_smart_disk_standby", kStandbyHelp,
                                    labels[static_cast<std::size_t>(drive)], 1);
            any = true;
            continue;
        }
        SmartData d;
        bool ok = controller ? readThroughController(smi, drive, d) : readThroughSystem(drive, d);
        // Cleared before the result is looked at, so a failed reading does not leave old values to
        // be repeated as those of a sleeping disk.
        lastOfDisk.clear();
        if (!ok) continue;
        any = true;
        Identity id = identityOf(d.info);
        Labels disk{{"disk", std::to_string(drive)}, {"serial", id.serial}, {"model", id.model}};
        FamilyWriter w(lastOfDisk);
        w.gauge("sysmon_smart_threshold_exceeded", "1 when the disk reports a SMART threshold exceeded.",
                disk, d.exceeded);
        for (const _SMARTATTRIBUTE& a : d.attrs) {
            if (a.bAttrID == 0) continue;
            Labels l = disk;
            l.emplace_back("id", std::to_string(a.bAttrID));
            l.emplace_back("attribute", std::string(cli::smartAttributeName(a.bAttrID)));
            unsigned long long raw = 0;
            // Byte 0 is the lowest, so the loop runs from byte 5 down: bytes 10 27 00 00 00 00
            // (hex) give 0x2710, that is 10000. The 48 bits fit a double exactly.
            for (int b = 5; b >= 0; --b)
                raw = raw << 8 | a.bRawValue[b];
            // Thresholds are matched by id, not by position; an attribute without one keeps 0.
            int threshold = 0;
            for (const _SMARTATTRTHRESHOLD& t : d.thresholds)
                if (t.bAttrID == a.bAttrID) threshold = t.bWarrantyThreshold;
            w.gauge("sysmon_smart_attribute_value", "Normalised value of the SMART attribute.", l,
                    a.bAttrValue);
            w.gauge("sysmon_smart_attribute_worst", "Worst normalised value of the SMART attribute.", l,
                    a.bWorstValue);
            w.gauge("sysmon_smart_attribute_threshold", "Threshold of the SMART attribute (0: none).", l,
                    threshold);
            w.gauge("sysmon_smart_attribute_raw", "Raw value of the SMART attribute (48 bits).", l,
                    static_cast<double>(raw));
            if (auto t = smartTemperature(a.bAttrID, a.bRawValue)) {
                w.gauge("sysmon_smart_temperature_celsius",
                        "The disk's temperature from the raw value of a temperature attribute (190, 194).", l,
                        t->current);
                // smartTemperature sets lowest and highest together, so testing one is enough for
                // both.
                if (t->lowest) {
                    w.gauge("sysmon_smart_temperature_lowest_celsius",
                            "The lowest temperature the disk keeps beside the current one in the raw value.",
                            l, *t->lowest);
                    w.gauge("sysmon_smart_temperature_highest_celsius",
                            "The highest temperature the disk keeps beside the current one in the raw value.",
                            l, *t->highest);
                }
            }
        }
        append(out, lastOfDisk);
        // Kept so that the standby gauge carries the same labels asleep and awake. The gauge goes
        // straight to out and not into the stored reading, which would otherwise repeat its 0
        // beside the 1.
        labels[static_cast<std::size_t>(drive)] = disk;
        if (controller) FamilyWriter(out).gauge("sysmon_smart_disk_standby", kStandbyHelp, disk, 0);
    }
    // One disk that answers is enough to keep the controller. With none, the next read tries to
    // open it again and turns to the system's interface if that fails.
    if (!any && controller) {
        smi.CloseSmiDrvHandle();
        controller = false;
    }
    return any;
}

} // namespace

// The current temperature is byte 0 for both ids; lowest and highest are added only when one of
// the layouts fits the other bytes.
std::optional<SmartTemperature> smartTemperature(int id, const std::uint8_t raw[6]) {
    if (id != 190 && id != 194) return std::nullopt;
    // Bytes are read as signed, so 0xFB is -5 degrees.
    auto c = [&](int i) { return static_cast<int>(static_cast<std::int8_t>(raw[i])); };
    auto pad = [&](int i) { return raw[i] == 0 || raw[i] == 0xFF; }; // zero or the sign of the byte below
    SmartTemperature t{c(0), std::nullopt, std::nullopt};
    // Where makers keep the lowest (L) and highest (H) beside the current temperature (T), bytes 5 to 0:
    struct Layout {
        int low, high;
        bool fits;
    } layouts[] = {
        {2, 3, pad(1)},                                    // .. .. H L xx T (and W D's counter in 5, 4)
        {1, 2, raw[3] == 0 && raw[4] == 0 && raw[5] == 0}, // 00 00 00 H L T
        {2, 4, pad(1) && pad(3) && pad(5)},                // xx H xx L xx T
        {4, 2, pad(1) && pad(3) && pad(5)},                // xx L xx H xx T
    };
    if (raw[1] == 0 && raw[2] == 0 && raw[3] == 0 && raw[4] == 0 && raw[5] == 0) return t;
    // The first layout that fits wins, so their order matters. Bytes 0 to 5 of 30 0 20 45 0 0 fit
    // the first: lowest 20, highest 45. With 30 20 45 0 0 0, byte 1 is no padding, so the second
    // gives the same pair.
    for (const Layout& l : layouts) {
        int low = c(l.low), high = c(l.high);
        // The current temperature must lie between the two, which also tells the last two layouts
        // apart: for 30 0 45 0 20 0 the third would make 45 the lowest and fails, the fourth gives
        // 20 and 45. A pair of zeros counts as no record.
        if (l.fits && low <= t.current && t.current <= high && low >= -60 && high <= 120 &&
            !(low == 0 && high == 0)) {
            t.lowest = low;
            t.highest = high;
            break;
        }
    }
    return t;
}

Reading smartReading() {
    return readingOf<Smart>();
}

} // namespace hwexporter
