#include "local.h"

#include "describe.h"
#include "readout.h"

#include <diskhealth.h>
#include <hwdev.h>

#include "platform/eventlog.h"

#include <array>
#include <cstring>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace hwexporter {
namespace {

constexpr const char* kChip = "hwsentry";
constexpr const char* kArray = "dualsafe";

Labels itemLabels(int item) { return {{"chip", kChip}, {"item", std::to_string(item)}, {"sensor", itemName(item)}}; }

std::string field(const char* text, std::size_t size) {
    std::string s(text, size);
    s = s.substr(0, s.find('\0'));
    auto b = s.find_first_not_of(' ');
    auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

struct Identity {
    std::string serial, model;
};
Identity identityOf(const _IDEVICEINFO& info) {
    return {field(info.sSerialNumber, sizeof info.sSerialNumber), field(info.sModelNumber, sizeof info.sModelNumber)};
}

const char* arrayState(int status) {
    static const char* kNames[] = {"good", "no_device", "not_configured", "rebuilding", "reduced", "dead"};
    return status >= 0 && status <= 5 ? kNames[status] : "error";
}
const std::vector<std::string> kArrayStates{"good", "no_device", "not_configured", "rebuilding", "reduced", "dead", "error"};

const char* diskState(int type, int state) {
    switch (type) {
    case 0: return state == 0 ? "good" : state == 1 ? "no_device" : state == 2 ? "broken" : "error";
    case 1: return "cdrom";
    case 254: return "unknown";
    default: return "none";
    }
}
const std::vector<std::string> kDiskStates{"good", "no_device", "broken", "error", "cdrom", "unknown", "none"};

// The usual names of the ATA attributes (smartmontools' defaults), for people reading the labels.
const char* attributeName(int id) {
    switch (id) {
    case 1: return "raw_read_error_rate";
    case 3: return "spin_up_time";
    case 4: return "start_stop_count";
    case 5: return "reallocated_sector_count";
    case 7: return "seek_error_rate";
    case 8: return "seek_time_performance";
    case 9: return "power_on_hours";
    case 10: return "spin_retry_count";
    case 12: return "power_cycle_count";
    case 192: return "power_off_retract_count";
    case 193: return "load_cycle_count";
    case 187: return "reported_uncorrectable";
    case 188: return "command_timeout";
    case 190: return "airflow_temperature";
    case 194: return "temperature";
    case 196: return "reallocation_event_count";
    case 197: return "current_pending_sector";
    case 198: return "offline_uncorrectable";
    case 199: return "udma_crc_error_count";
    default: return "unknown";
    }
}

// A request to the controller's miniport that hwdev has no call for: its data area, or nothing when
// the controller did not carry it out.
std::optional<std::vector<BYTE>> miniport(CQMX_SmiIoctl& smi, DWORD function, int drive, DWORD length) {
    constexpr DWORD kScsiMiniport = 0x0004D008, kHeader = 28;
    std::vector<BYTE> buf(kHeader + length);
    auto put = [&](int at, DWORD v) { std::memcpy(buf.data() + at, &v, 4); };
    put(0, kHeader);
    std::memcpy(buf.data() + 4, "SMDRIVER", 8);
    put(12, 300);
    put(16, function << 16 | static_cast<DWORD>(drive));
    put(24, length);
    DWORD got = 0, returnCode = 0;
    if (!DeviceIoControl(smi.m_hScsiPort, kScsiMiniport, buf.data(), static_cast<DWORD>(buf.size()), buf.data(),
                         static_cast<DWORD>(buf.size()), &got, nullptr))
        return std::nullopt;
    std::memcpy(&returnCode, buf.data() + 20, 4);
    if (returnCode != (0x80000000u | function << 16)) return std::nullopt;
    return std::vector<BYTE>(buf.begin() + kHeader, buf.end());
}

// The controller's device status carries the disk's power mode (1 standby) at data offset 80;
// asking for it does not spin the disk up, a SMART command would.
bool asleep(CQMX_SmiIoctl& smi, int drive) {
    auto status = miniport(smi, 0x04, drive, 88);
    DWORD mode = 0;
    if (status) std::memcpy(&mode, status->data() + 80, 4);
    return mode == 1;
}

} // namespace

std::optional<double> rebuildProgress(std::span<const std::uint8_t> arrayStatus) {
    if (arrayStatus.size() < 12) return std::nullopt;
    std::uint32_t tenths = 0;
    for (std::size_t i = 0; i < 4; ++i) tenths |= static_cast<std::uint32_t>(arrayStatus[8 + i]) << (8 * i);
    // Past 100 % the field is no progress (FFFFFFFFh: the controller knows none); a clamped 1 would
    // report a rebuild done that is not.
    if (tenths > 1000) return std::nullopt;
    return tenths / 1000.0;
}

const char* itemName(int eventNo) {
    auto item = hwevents::itemOf(eventNo);
    return item ? item->name : "";
}

// --- the board -------------------------------------------------------------------------------

namespace {

struct Board {
    CQMX_Ioctl driver;
    bool open = false;
    ~Board() {
        if (open) driver.CloseDrvHandle();
    }
    bool read(Families& out);
};

bool Board::read(Families& out) {
    CQMX_Ioctl& d = driver;
    if (!open) open = d.GetDrvHandle() == 0;
    hwsensors::Readout r;
    if (!open || !hwsensors::readAll(d, r)) {
        // The board went away: open it afresh next time.
        if (open) d.CloseDrvHandle();
        open = false;
        return false;
    }
    FamilyWriter w(out);
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d", r.major, r.minor);
    w.gauge("sysmon_driver_info", "The monitoring driver's version; always 1.", {{"chip", kChip}, {"version", version}}, 1);
    for (const hwsensors::Item& it : r.items) {
        Labels l = itemLabels(it.number);
        switch (it.kind) {
        case hwsensors::Kind::Voltage:
            if (it.value) w.gauge("sysmon_voltage_volts", "Supply voltage.", l, *it.value / 1000.0);
            if (it.lower) w.gauge("sysmon_voltage_min_volts", "Lower limit of the supply voltage.", l, *it.lower / 1000.0);
            if (it.upper) w.gauge("sysmon_voltage_max_volts", "Upper limit of the supply voltage.", l, *it.upper / 1000.0);
            break;
        case hwsensors::Kind::Fan:
            if (it.value) w.gauge("sysmon_fan_speed_rpm", "Fan speed in revolutions per minute.", l, *it.value);
            if (it.lower) w.gauge("sysmon_fan_speed_min_rpm", "Lower limit of the fan speed.", l, *it.lower);
            break;
        case hwsensors::Kind::Temperature:
            if (it.value) w.gauge("sysmon_temperature_celsius", "Temperature.", l, *it.value);
            if (it.upper) w.gauge("sysmon_temperature_max_celsius", "Upper limit of the temperature.", l, *it.upper);
            break;
        case hwsensors::Kind::Input:
            if (it.value)
                w.gauge("sysmon_digital_input", "Level of the digital input (1 active).",
                        {{"chip", kChip}, {"input", itemName(it.number)}}, *it.value != 0);
            break;
        case hwsensors::Kind::Watchdog:
            if (it.value)
                w.gauge("sysmon_watchdog_seconds", "The watchdog's counter: seconds left when it runs.",
                        {{"chip", kChip}}, *it.value);
            if (it.running) w.gauge("sysmon_watchdog_running", "1 while the watchdog counts down.", {{"chip", kChip}}, *it.running);
            break;
        }
        if (it.monitored)
            w.gauge("sysmon_item_monitored", "1 when the driver watches the item against its limits.", l, *it.monitored);
        w.gauge("sysmon_item_error", "1 while the item's error is latched (until the monitor's Reset).", l, it.latched);
    }
    for (int k = 1; k <= 4; ++k) {
        int level = 0;
        if (d.GetDOut(k, &level) != 1) return false;
        w.gauge("sysmon_digital_output", "Level of the digital output (1 on).",
                {{"chip", kChip}, {"output", "DOUT" + std::to_string(k - 1)}}, level != 0);
    }
    int led = 0;
    if (d.GetRasErrOut(5, &led) != 1) return false;
    w.gauge("sysmon_led_on", "1 while the error LED (the RAS error output) is lit.", {{"chip", kChip}}, led != 0);
    return true;
}

// --- the mirror --------------------------------------------------------------------------------

struct Mirror {
    CQMX_SmiIoctl smi;
    bool open = false;
    std::array<Identity, 2> seen; // a broken disk keeps the identity it had
    std::array<bool, 2> wasGood{};
    ~Mirror() {
        if (open) smi.CloseSmiDrvHandle();
    }
    bool read(Families& out);
};

bool Mirror::read(Families& out) {
    FamilyWriter w(out);
    if (!open) open = smi.GetSmiDrvHandle() == 0;
    Labels array{{"array", kArray}};
    if (!open) {
        w.gauge("sysmon_mirror_present", "1 when the mirror controller answers.", array, 0);
        return true; // a box without the controller is not a failure
    }
    int status = 0, active = 0;
    if (smi.GetSmiAryStatus(&status) != 1) {
        smi.CloseSmiDrvHandle();
        open = false;
        return false;
    }
    w.gauge("sysmon_mirror_present", "1 when the mirror controller answers.", array, 1);
    w.stateSet("sysmon_mirror_array_state", "State of the mirrored array (1 for the present state).", array,
               kArrayStates, arrayState(status));
    if (status == 3)
        if (auto data = miniport(smi, 0x03, 0, 84))
            if (auto progress = rebuildProgress(*data))
                w.gauge("sysmon_mirror_rebuild_progress_ratio",
                        "How far the rebuild of the mirrored array is (0 to 1); only while it rebuilds.", array,
                        *progress);
    if (status != 0 && smi.GetSmiActiveDrive(&active) == 1)
        w.gauge("sysmon_mirror_active_disk", "The disk in use while the array is not good (0 master, 1 slave).", array, active);
    for (int drive = 0; drive < 2; ++drive) {
        int type = 255, state = 1;
        if (smi.GetSmiDevStatus(drive, &type, &state) != 1) return false;
        _IDEVICEINFO info{};
        bool good = type == 0 && state == 0;
        // Asked once, and again when a disk comes back (it may be a new one), never of a sleeping disk.
        if (good && !wasGood[static_cast<std::size_t>(drive)] && !asleep(smi, drive) &&
            smi.GetSmiIdentifyDevice(drive, &info) == 1)
            seen[static_cast<std::size_t>(drive)] = identityOf(info);
        wasGood[static_cast<std::size_t>(drive)] = good && !seen[static_cast<std::size_t>(drive)].serial.empty();
        const Identity& id = seen[static_cast<std::size_t>(drive)];
        Labels l{{"array", kArray}, {"disk", std::to_string(drive)}, {"slot", drive == 0 ? "master" : "slave"},
                 {"serial", id.serial}};
        w.stateSet("sysmon_mirror_disk_state", "State of a disk of the mirror (1 for the present state).", l,
                   kDiskStates, diskState(type, state));
    }
    return true;
}

// --- SMART -------------------------------------------------------------------------------------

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

struct SmartData {
    _IDEVICEINFO info{};
    _SMARTATTRIBUTE attrs[30]{};
    _SMARTATTRTHRESHOLD thresholds[30]{};
    int exceeded = 0;
};

// Through the operating system's SMART interface, for disks the mirror controller does not hold.
bool readThroughSystem(int drive, SmartData& d) {
    HANDLE h = OpenSMART(drive);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetIdentifyDevice(h, &d.info) && ReadSMARTAttribute(h, d.attrs) &&
              ReadSMARTAttributeThresholds(h, d.thresholds) && GetSMARTStatus(h, &d.exceeded) == 1;
    CloseSMART(h);
    return ok;
}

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
        if (controller && !lastOfDisk.empty() && asleep(smi, drive)) {
            // Leave a sleeping disk be: its last reading stands, marked as such.
            append(out, lastOfDisk);
            FamilyWriter(out).gauge("sysmon_smart_disk_standby", kStandbyHelp, labels[static_cast<std::size_t>(drive)], 1);
            any = true;
            continue;
        }
        SmartData d;
        bool ok = controller ? readThroughController(smi, drive, d) : readThroughSystem(drive, d);
        lastOfDisk.clear();
        if (!ok) continue;
        any = true;
        Identity id = identityOf(d.info);
        Labels disk{{"disk", std::to_string(drive)}, {"serial", id.serial}, {"model", id.model}};
        FamilyWriter w(lastOfDisk);
        w.gauge("sysmon_smart_threshold_exceeded", "1 when the disk reports a SMART threshold exceeded.", disk, d.exceeded);
        for (const _SMARTATTRIBUTE& a : d.attrs) {
            if (a.bAttrID == 0) continue;
            Labels l = disk;
            l.emplace_back("id", std::to_string(a.bAttrID));
            l.emplace_back("attribute", attributeName(a.bAttrID));
            unsigned long long raw = 0;
            for (int b = 5; b >= 0; --b) raw = raw << 8 | a.bRawValue[b];
            int threshold = 0;
            for (const _SMARTATTRTHRESHOLD& t : d.thresholds)
                if (t.bAttrID == a.bAttrID) threshold = t.bWarrantyThreshold;
            w.gauge("sysmon_smart_attribute_value", "Normalised value of the SMART attribute.", l, a.bAttrValue);
            w.gauge("sysmon_smart_attribute_worst", "Worst normalised value of the SMART attribute.", l, a.bWorstValue);
            w.gauge("sysmon_smart_attribute_threshold", "Threshold of the SMART attribute (0: none).", l, threshold);
            w.gauge("sysmon_smart_attribute_raw", "Raw value of the SMART attribute (48 bits).", l, static_cast<double>(raw));
        }
        append(out, lastOfDisk);
        labels[static_cast<std::size_t>(drive)] = disk;
        if (controller) FamilyWriter(out).gauge("sysmon_smart_disk_standby", kStandbyHelp, disk, 0);
    }
    if (!any && controller) {
        smi.CloseSmiDrvHandle();
        controller = false;
    }
    return any;
}

// --- the event log -----------------------------------------------------------------------------

struct EventLog {
    struct Count {
        double records = 0;
        std::string item, action;
    };
    long long lastId = 0;
    std::map<unsigned, Count> counts; // by the code of the event identifier
    bool read(Families& out);
};

bool EventLog::read(Families& out) {
    platform::EventQuery q;
    q.source = hwevents::kSystemSource;
    // A page at a time: a store of years holds more records than belong in memory at once.
    q.limit = 4096;
    try {
        for (;;) {
            q.afterId = lastId;
            std::vector<platform::EventRecord> page = platform::readEventLog(q);
            for (const platform::EventRecord& r : page) {
                lastId = r.id;
                auto& c = counts[hwevents::splitEventId(r.eventId).code];
                if (c.records == 0) {
                    hwevents::Description d = hwevents::describe(r);
                    c.item = d.item ? d.item->name : "";
                    c.action = d.action.empty() ? "other" : d.action;
                }
                c.records += 1;
            }
            if (page.size() < q.limit) break;
        }
    } catch (const platform::EventLogError&) {
        return false;
    }
    FamilyWriter w(out);
    for (const auto& [code, c] : counts) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%03X", code);
        w.counter("sysmon_eventlog_records_total", "Event-log records of the monitor, by event code.",
                  {{"code", hex}, {"item", c.item}, {"action", c.action}}, c.records);
    }
    return true;
}

// A reading whose state lives as long as the reading does.
template <class State>
Reading readingOf() {
    auto state = std::make_shared<State>();
    return [state](Families& out) { return state->read(out); };
}

} // namespace

Reading boardReading() { return readingOf<Board>(); }
Reading mirrorReading() { return readingOf<Mirror>(); }
Reading smartReading() { return readingOf<Smart>(); }
Reading eventLogReading() { return readingOf<EventLog>(); }

} // namespace hwexporter
