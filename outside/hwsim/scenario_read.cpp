// Reading scenarios: every value checked for type and range, every mistake named by its path.
#include "scenario.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace hwsim {
namespace {

using nlohmann::json;

// Overlays a JSON document on a base board, section by section, and throws ScenarioError at the
// first value that does not fit. fromJson checks the top-level keys and hands the larger sections
// to their own readers, which check their keys in turn before reading values. The small read
// helpers leave their target untouched when a key is absent, which is what lets the base show
// through. Fixed-size lists are overlaid entry by entry, while variable-length ones replace the
// base's list. Paths are passed down as text so that an error can name the exact value.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw ScenarioError(path + ": " + what); }

// Runs before a section's values are read, for two reasons: a misspelt key would otherwise be
// ignored silently, and the readers that follow rely on having an object. At the top level the
// path is empty, so the key stands alone without a leading dot.
void onlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
    if (!obj.is_object()) fail(path, "expected an object");
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }))
            fail(path.empty() ? it.key() : path + "." + it.key(), "unknown key");
}

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

template <class T>
void readInt(const json& obj, const char* key, const std::string& path, std::int64_t lo, std::int64_t hi, T& out) {
    // An absent key is no error and keeps the value already in out. The range is checked before
    // the cast, so lo and hi must lie within what T can hold; otherwise the cast could change an
    // accepted value.
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_number_integer()) fail(join(path, key), "expected an integer");
    // Numbers above INT64_MAX are clamped, not converted, so that they fail the range check.
    // Without this, 18446744073709551615 would turn into -1 and pass for udma_mode, whose range
    // starts at -1.
    std::int64_t v = it->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX))
                                              : it->get<std::int64_t>();
    if (v < lo || v > hi) fail(join(path, key), "out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    out = static_cast<T>(v);
}

void readBool(const json& obj, const char* key, const std::string& path, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_boolean()) fail(join(path, key), "expected true or false");
    out = it->get<bool>();
}

void readText(const json& obj, const char* key, const std::string& path, std::size_t maxLength, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (!it->is_string()) fail(join(path, key), "expected a string");
    std::string s = it->get<std::string>();
    if (s.size() > maxLength) fail(join(path, key), "longer than " + std::to_string(maxLength) + " characters");
    // Holds whether char is signed or not: a byte from 0x80 up is either negative and below 0x20,
    // or above 0x7F. Since UTF-8 text beyond ASCII uses such bytes, it is refused here, as are
    // control characters.
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        fail(join(path, key), "only printable ASCII characters fit the disk's fields");
    out = s;
}

// An integer, or one of the names of `fromName`.
template <class F>
void readNamed(const json& obj, const char* key, const std::string& path, F fromName, int& out) {
    // Text goes through fromName, which also takes a number written as text, so 3 and "3" both
    // store 3. Any other type falls through to readInt, which refuses non-integers and values
    // outside 0..255.
    auto it = obj.find(key);
    if (it == obj.end()) return;
    if (it->is_string()) {
        auto v = fromName(it->get<std::string>());
        if (!v) fail(join(path, key), "unknown name '" + it->get<std::string>() + "'");
        out = *v;
        return;
    }
    readInt(obj, key, path, 0, 255, out);
}

// The key must exist, since at() throws the JSON library's own exception and not a ScenarioError;
// callers test for it first. For lists stored in fixed arrays, maxSize is also what keeps the
// caller's index in bounds. The result refers into obj and copies nothing.
const json& array(const json& obj, const char* key, const std::string& path, std::size_t maxSize) {
    const json& a = obj.at(key);
    if (!a.is_array()) fail(join(path, key), "expected an array");
    if (a.size() > maxSize) fail(join(path, key), "at most " + std::to_string(maxSize) + " entries");
    return a;
}

std::string idx(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

void readSensors(const json& doc, Board& b) {
    onlyKeys(doc, "sensors", {"v3_3", "v5", "v12", "vn12", "vcore", "vit", "fan_cpu", "fan_power", "temp_system", "temp_cpu"});
    // Goes through the board's sensors and looks each one up in the document, so the order in the
    // file does not matter. A new sensor needs its key in the list above as well, or it is refused
    // as unknown before this loop runs.
    for (int i = 0; i < kSensorCount; ++i) {
        const SensorInfo& info = sensorInfo(i);
        auto it = doc.find(info.key);
        if (it == doc.end()) continue;
        std::string path = std::string("sensors.") + info.key;
        Sensor& s = b.sensors[static_cast<std::size_t>(i)];
        // The allowed keys depend on the quantity: "upper" on a fan or "lower" on a temperature is
        // an unknown key. That is why the reads below can ask for both limits every time; the one
        // that does not apply is absent and stays as it was.
        switch (info.quantity) {
        case Quantity::Voltage: onlyKeys(*it, path, {"raw", "upper", "lower", "monitored"}); break;
        case Quantity::Fan: onlyKeys(*it, path, {"raw", "lower", "monitored"}); break;
        case Quantity::Temperature: onlyKeys(*it, path, {"raw", "upper", "monitored"}); break;
        }
        readInt(*it, "raw", path, rawMin(i), rawMax(i), s.raw);
        readInt(*it, "upper", path, rawMin(i), rawMax(i), s.upper);
        readInt(*it, "lower", path, rawMin(i), rawMax(i), s.lower);
        readBool(*it, "monitored", path, s.monitored);
    }
}

void readWatchdog(const json& w, Board& b) {
    const std::string path = "watchdog";
    onlyKeys(w, path, {"count", "running", "remaining", "timeout", "dout_mask", "reset_mask"});
    Watchdog& wd = b.watchdog;
    readInt(w, "count", path, 0, 255, wd.count);
    readBool(w, "running", path, wd.running);
    readInt(w, "remaining", path, 0, 255, wd.remaining);
    readBool(w, "timeout", path, wd.timeout);
    readBool(w, "reset_mask", path, wd.resetMask);
    // Overlays by position: [true] sets the first entry and leaves the other three as the base has
    // them.
    if (w.contains("dout_mask")) {
        const json& a = array(w, "dout_mask", path, 4);
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!a[k].is_boolean()) fail(idx("watchdog.dout_mask", k), "expected true or false");
            wd.doutMask[k] = a[k].get<bool>();
        }
    }
    // Must come after the reads above, because it judges the merged result and not the document
    // alone. With count 30, running true and remaining 0, remaining becomes 30. If count is 0 too,
    // there is nothing to count down and the scenario is refused. A nonzero remaining, even one
    // inherited from the base, is kept.
    if (wd.running && wd.remaining == 0) wd.remaining = wd.count;
    if (wd.running && wd.remaining == 0) fail(path, "a running watchdog needs a count");
}

void readMirror(const json& m, Board& b) {
    const std::string path = "mirror";
    onlyKeys(m, path, {"present", "port", "other_ports", "status", "rebuild_permille", "active", "accessed", "disks"});
    Mirror& mr = b.mirror;
    readBool(m, "present", path, mr.present);
    readInt(m, "port", path, 0, 15, mr.port);
    readNamed(m, "status", path, arrayStatusFromName, mr.status);
    readInt(m, "rebuild_permille", path, 0, 1000, mr.rebuildPermille);
    readInt(m, "active", path, 0, 255, mr.active);
    readBool(m, "accessed", path, mr.accessed);
    if (m.contains("other_ports")) {
        const json& a = array(m, "other_ports", path, 16);
        // The list is replaced as a whole, so [] removes the base's ports, while leaving the key
        // out keeps them.
        mr.otherPorts.clear();
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!a[k].is_number_integer() || a[k].get<std::int64_t>() < 0 || a[k].get<std::int64_t>() > 15)
                fail(idx("mirror.other_ports", k), "expected a port number 0..15");
            mr.otherPorts.push_back(a[k].get<int>());
        }
    }
    // Unlike the ports, the two member disks are overlaid: [{}, {"state": 1}] changes only the
    // state of the second.
    if (m.contains("disks")) {
        const json& a = array(m, "disks", path, 2);
        for (std::size_t k = 0; k < a.size(); ++k) {
            std::string p = idx("mirror.disks", k);
            onlyKeys(a[k], p, {"type", "state"});
            readNamed(a[k], "type", p, diskTypeFromName, mr.disks[k].type);
            readNamed(a[k], "state", p, diskStateFromName, mr.disks[k].state);
        }
    }
}

// The path comes from the caller, such as "disks[1]", so a bad attribute is reported as
// "disks[1].attributes[0].id". Fields not named keep the base disk's values.
void readDisk(const json& j, const std::string& path, Disk& d) {
    onlyKeys(j, path, {"present", "model", "serial", "firmware", "cylinders", "heads", "sectors_per_track",
                       "total_sectors", "udma_mode", "smart_enabled", "status", "standby", "attributes"});
    readBool(j, "present", path, d.present);
    readText(j, "model", path, 40, d.model);
    readText(j, "serial", path, 20, d.serial);
    readText(j, "firmware", path, 8, d.firmware);
    readInt(j, "cylinders", path, 0, 65535, d.cylinders);
    readInt(j, "heads", path, 0, 65535, d.heads);
    readInt(j, "sectors_per_track", path, 0, 65535, d.sectorsPerTrack);
    readInt(j, "total_sectors", path, 0, 0xFFFFFFFFll, d.totalSectors);
    readInt(j, "udma_mode", path, -1, 7, d.udmaMode);
    readBool(j, "smart_enabled", path, d.smartEnabled);
    readBool(j, "standby", path, d.standby);
    if (auto it = j.find("status"); it != j.end()) {
        // A value that is not a string becomes empty text, which matches none of the three words
        // and so ends in the same error as a wrong word.
        std::string s = it->is_string() ? it->get<std::string>() : "";
        if (s == "auto") d.status = SmartStatus::Auto;
        else if (s == "healthy") d.status = SmartStatus::Healthy;
        else if (s == "exceeded") d.status = SmartStatus::Exceeded;
        else fail(path + ".status", "expected \"auto\", \"healthy\" or \"exceeded\"");
    }
    if (j.contains("attributes")) {
        const json& a = array(j, "attributes", path, 30);
        // Attributes are rebuilt from nothing: one that leaves out a field gets the default of
        // Attribute, not the value the base disk had. To change a single attribute, a scenario
        // must list all those the disk should keep.
        d.attributes.clear();
        for (std::size_t k = 0; k < a.size(); ++k) {
            std::string p = idx(path + ".attributes", k);
            onlyKeys(a[k], p, {"id", "flags", "value", "worst", "raw", "reserved", "threshold"});
            Attribute at;
            readInt(a[k], "id", p, 0, 255, at.id);
            readInt(a[k], "flags", p, 0, 65535, at.flags);
            readInt(a[k], "value", p, 0, 255, at.value);
            readInt(a[k], "worst", p, 0, 255, at.worst);
            // The limit is the largest 48-bit number, so out must be wider than 32 bits to keep it
            // whole.
            readInt(a[k], "raw", p, 0, 0xFFFFFFFFFFFFll, at.raw);
            readInt(a[k], "reserved", p, 0, 255, at.reserved);
            readInt(a[k], "threshold", p, 0, 255, at.threshold);
            d.attributes.push_back(at);
        }
    }
}

void readFaults(const json& a, Board& b) {
    if (!a.is_array()) fail("faults", "expected an array");
    if (a.size() > 64) fail("faults", "at most 64 entries");
    // A given list replaces the base's faults, and [] clears them. Faults keep the order of the
    // document.
    b.faults.clear();
    for (std::size_t k = 0; k < a.size(); ++k) {
        std::string p = idx("faults", k);
        onlyKeys(a[k], p, {"device", "code", "kind", "error", "count"});
        Fault f;
        // Set before the read, so that an entry without "device" ends up with "*". The kind below
        // gets its default of "busy" in the same way.
        f.device = "*";
        readText(a[k], "device", p, 64, f.device);
        if (auto it = a[k].find("code"); it != a[k].end()) {
            std::optional<std::uint32_t> c;
            if (it->is_string()) c = parseCode(it->get<std::string>());
            else if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu) c = it->get<std::uint32_t>();
            if (!c) fail(p + ".code", "expected a control code (number or \"0x...\")");
            f.code = c;
        }
        std::string kind = "busy";
        readText(a[k], "kind", p, 8, kind);
        if (kind != "busy" && kind != "fail") fail(p + ".kind", "expected \"busy\" or \"fail\"");
        f.kind = kind == "busy" ? FaultKind::Busy : FaultKind::Fail;
        readInt(a[k], "error", p, 0, 0xFFFFFFFFll, f.error);
        readInt(a[k], "count", p, 1, 1000000, f.count);
        b.faults.push_back(f);
    }
}

} // namespace

// Works on its own copy of the base and returns it only once everything has been read, so a
// mistake halfway through never leaves the caller with a half-loaded board. An empty object {}
// returns the base unchanged.
Board fromJson(const json& doc, Board b) {
    onlyKeys(doc, "", {"format", "version", "driver", "sensors", "inputs", "outputs", "ras_led", "ide_error",
                       "reset_mask", "remote_reset", "watchdog", "buzzer", "events", "mirror", "disks", "faults",
                       "machine_resets"});
    // Both header fields may be left out, but if present they must match. A value of another type
    // compares unequal and gets the same error.
    if (auto it = doc.find("format"); it != doc.end() && *it != "hwsim-scenario") fail("format", "expected \"hwsim-scenario\"");
    if (auto it = doc.find("version"); it != doc.end() && *it != 1) fail("version", "only version 1 is known");
    if (auto it = doc.find("driver"); it != doc.end()) {
        onlyKeys(*it, "driver", {"present", "version"});
        readBool(*it, "present", "driver", b.driverPresent);
        if (it->contains("version")) {
            const json& v = array(*it, "version", "driver", 3);
            for (std::size_t k = 0; k < v.size(); ++k) {
                if (!v[k].is_number_integer() || v[k].get<std::int64_t>() < 0 || v[k].get<std::int64_t>() > 255)
                    fail(idx("driver.version", k), "expected 0..255");
                b.version[k] = v[k].get<int>();
            }
        }
    }
    if (auto it = doc.find("sensors"); it != doc.end()) readSensors(*it, b);
    if (doc.contains("inputs")) {
        // At most five entries, overlaid by position: an empty object {} skips an input, which is
        // how a later one is changed alone.
        const json& a = array(doc, "inputs", "", 5);
        for (std::size_t k = 0; k < a.size(); ++k) {
            std::string p = idx("inputs", k);
            onlyKeys(a[k], p, {"level", "mask", "latched"});
            readBool(a[k], "level", p, b.inputs[k].level);
            readBool(a[k], "mask", p, b.inputs[k].mask);
            readBool(a[k], "latched", p, b.inputs[k].latched);
        }
    }
    if (doc.contains("outputs")) {
        const json& a = array(doc, "outputs", "", 4);
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!a[k].is_boolean()) fail(idx("outputs", k), "expected true or false");
            b.outputs[k] = a[k].get<bool>();
        }
    }
    readBool(doc, "ras_led", "", b.rasLed);
    readBool(doc, "ide_error", "", b.ideError);
    readBool(doc, "reset_mask", "", b.resetMask);
    readBool(doc, "remote_reset", "", b.remoteReset);
    if (auto it = doc.find("watchdog"); it != doc.end()) readWatchdog(*it, b);
    if (auto it = doc.find("buzzer"); it != doc.end()) {
        onlyKeys(*it, "buzzer", {"sounding", "frequency", "duration"});
        readBool(*it, "sounding", "buzzer", b.buzzer.sounding);
        readInt(*it, "frequency", "buzzer", 0, 65535, b.buzzer.frequency);
        readInt(*it, "duration", "buzzer", 0, 65535, b.buzzer.duration);
    }
    if (doc.contains("events")) {
        const json& a = array(doc, "events", "", 16);
        // Cleared first because the list states the full set of events: [0, 2] gives 0x0005
        // whatever the base held. A repeated number sets the same bit again and does no harm. The
        // 0..15 check keeps the shift within the 16 bits that toJson writes out.
        b.events = 0;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!a[k].is_number_integer() || a[k].get<std::int64_t>() < 0 || a[k].get<std::int64_t>() > 15)
                fail(idx("events", k), "expected an item number 0..15");
            b.events |= 1u << a[k].get<int>();
        }
    }
    if (auto it = doc.find("mirror"); it != doc.end()) readMirror(*it, b);
    if (doc.contains("disks")) {
        const json& a = array(doc, "disks", "", 2);
        // A single entry changes the first disk only; the second stays as in the base.
        for (std::size_t k = 0; k < a.size(); ++k) readDisk(a[k], idx("disks", k), b.disks[k]);
    }
    if (auto it = doc.find("faults"); it != doc.end()) readFaults(*it, b);
    readInt(doc, "machine_resets", "", 0, 1000000000, b.machineResets);
    return b;
}

} // namespace hwsim
