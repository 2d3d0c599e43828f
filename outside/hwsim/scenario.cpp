// Writing scenarios, and the names people use for the mirror's numbers.
#include "scenario.h"

#include "requests.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <span>

namespace hwsim {

using nlohmann::json;

// Writes a whole Board as one scenario document, and translates text to and from the numbers the
// board holds. toJson builds the nested lists first and assembles the document at the end. Its
// keys and values must stay in step with fromJson, which refuses unknown keys and has to load this
// output back to an equal document. The name lookups share byName, while hexCode and parseCode are
// the two directions for a fault's code.
json toJson(const Board& b) {
    json sensors = json::object();
    for (int i = 0; i < kSensorCount; ++i) {
        const Sensor& s = b.sensors[static_cast<std::size_t>(i)];
        json o = {{"raw", s.raw}, {"monitored", s.monitored}};
        Quantity q = sensorInfo(i).quantity;
        // A fan has no upper limit and a temperature no lower one; only a voltage gets both keys.
        // readSensors refuses the extra key, so writing it would make the document unloadable.
        if (q != Quantity::Fan) o["upper"] = s.upper;
        if (q != Quantity::Temperature) o["lower"] = s.lower;
        sensors[sensorInfo(i).key] = o;
    }
    json inputs = json::array();
    for (const auto& in : b.inputs) inputs.push_back({{"level", in.level}, {"mask", in.mask}, {"latched", in.latched}});
    // An explicit array makes a board without events write [] and not null, which the reader would
    // refuse. Each set bit becomes its number: 0x0005 gives [0, 2].
    json events = json::array();
    for (int i = 0; i < 16; ++i)
        if (b.events & (1u << i)) events.push_back(i);
    json memberDisks = json::array();
    for (const auto& m : b.mirror.disks) memberDisks.push_back({{"type", m.type}, {"state", m.state}});
    json disks = json::array();
    for (const Disk& d : b.disks) {
        json attrs = json::array();
        for (const Attribute& a : d.attributes)
            attrs.push_back({{"id", a.id}, {"flags", a.flags}, {"value", a.value}, {"worst", a.worst}, {"raw", a.raw},
                             {"reserved", a.reserved}, {"threshold", a.threshold}});
        const char* status = d.status == SmartStatus::Auto ? "auto" : d.status == SmartStatus::Healthy ? "healthy" : "exceeded";
        disks.push_back({{"present", d.present}, {"model", d.model}, {"serial", d.serial}, {"firmware", d.firmware},
                         {"cylinders", d.cylinders}, {"heads", d.heads}, {"sectors_per_track", d.sectorsPerTrack},
                         {"total_sectors", d.totalSectors}, {"udma_mode", d.udmaMode},
                         {"smart_enabled", d.smartEnabled}, {"status", status}, {"standby", d.standby},
                         {"attributes", attrs}});
    }
    json faults = json::array();
    for (const Fault& f : b.faults) {
        json o = {{"device", f.device}, {"kind", f.kind == FaultKind::Busy ? "busy" : "fail"}, {"count", f.count}};
        if (f.code) o["code"] = hexCode(*f.code);
        if (f.kind == FaultKind::Fail) o["error"] = f.error;
        faults.push_back(o);
    }
    const Watchdog& w = b.watchdog;
    return {
        {"format", "hwsim-scenario"},
        {"version", 1},
        {"driver", {{"present", b.driverPresent}, {"version", b.version}}},
        {"sensors", sensors},
        {"inputs", inputs},
        {"outputs", b.outputs},
        {"ras_led", b.rasLed},
        {"ide_error", b.ideError},
        {"reset_mask", b.resetMask},
        {"remote_reset", b.remoteReset},
        {"watchdog", {{"count", w.count}, {"running", w.running}, {"remaining", w.remaining}, {"timeout", w.timeout},
                      {"dout_mask", w.doutMask}, {"reset_mask", w.resetMask}}},
        {"buzzer", {{"sounding", b.buzzer.sounding}, {"frequency", b.buzzer.frequency}, {"duration", b.buzzer.duration}}},
        {"events", events},
        {"mirror", {{"present", b.mirror.present}, {"port", b.mirror.port}, {"other_ports", b.mirror.otherPorts},
                    {"status", b.mirror.status}, {"rebuild_permille", b.mirror.rebuildPermille},
                    {"active", b.mirror.active}, {"accessed", b.mirror.accessed},
                    {"disks", memberDisks}}},
        {"disks", disks},
        {"faults", faults},
        {"machine_resets", b.machineResets},
    };
}

namespace {
// Names are tried first, then the text as a decimal number from 0 to 255. The number must use up
// the whole text, so "7" gives 7 while "7x", "256" and "" give nullopt. On overflow strtoul
// returns its largest value, which the range test refuses too.
std::optional<int> byName(std::span<const NamedValue> names, const std::string& name) {
    for (const auto& [n, v] : names)
        if (name == n) return v;
    char* end = nullptr;
    unsigned long v = std::strtoul(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0' && v <= 255 && name[0] != '-') return static_cast<int>(v);
    return std::nullopt;
}
} // namespace

std::optional<int> arrayStatusFromName(const std::string& name) { return byName(arrayStatusNames(), name); }
std::optional<int> diskTypeFromName(const std::string& name) { return byName(deviceTypeNames(), name); }
std::optional<int> diskStateFromName(const std::string& name) { return byName(deviceStateNames(), name); }

std::optional<std::uint32_t> parseCode(const std::string& text) {
    // strtoull would accept a minus sign and wrap the value round, so signed text is refused
    // before parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Refuses leftover text, such as the x of a bare "0x", and values beyond 32 bits, including
    // the maximum strtoull returns on overflow.
    if (*end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Pads to eight digits, so 0x1B becomes "0x0000001B", which parseCode reads back to the same
// number. Ten characters and the terminator fit the buffer.
std::string hexCode(std::uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

} // namespace hwsim
