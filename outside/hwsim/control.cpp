/*
 * Answers the JSON commands that read or change a running simulator. handle parses a command, has
 * run carry it out, and turns the result or the exception into a reply with "ok". run updates the
 * model first and answers the reading commands at once; the others are noted in the journal,
 * checked, applied to the board or the model, and answered with the state that results. Scenarios,
 * faults and attribute changes are checked by passing them through fromJson, the scenario reader.
 */
#include "control.h"
#include "platform/json.h"

#include "platform/frame.h"
#include "scenario.h"

#include <cmath>

namespace hwsim {
namespace {

using nlohmann::json;

class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Two digits a byte, high half first: 0xA5 gives "A5".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Only a JSON integer passes, so 3.0 is refused like a string or a missing key. Callers cast the
// result to narrower types and index arrays with it, so `lo` and `hi` must keep it valid for that
// use.
std::int64_t intArg(const json& cmd, const char* key, std::int64_t lo, std::int64_t hi) {
    auto it = cmd.find(key);
    if (it == cmd.end() || !it->is_number_integer()) throw CommandError(std::string("'") + key + "' must be an integer");
    std::int64_t v = it->get<std::int64_t>();
    if (v < lo || v > hi)
        throw CommandError(std::string("'") + key + "' must be " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

bool boolArg(const json& cmd, const char* key) {
    auto it = cmd.find(key);
    if (it == cmd.end() || !it->is_boolean()) throw CommandError(std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// `item` must be 0..15, which run ensures. One that is neither an input nor the watchdog only
// loses its event bit.
void clearEvent(Model& sim, int item) {
    Board& b = sim.board();
    // As the system's ClearEvent does: the input's or the watchdog's own latch goes with the event.
    if (item >= kFirstInputEvent && item < kWatchdogEvent) b.inputs[static_cast<std::size_t>(item - kFirstInputEvent)].latched = false;
    if (item == kWatchdogEvent) b.watchdog.timeout = false;
    b.events &= ~eventBit(item);
}

// Adds, changes or removes one attribute, found by its id. Keys the command leaves out keep what
// the attribute holds. A lower value takes the worst down with it: with both at 100, a command
// with value 60 makes the worst 60, unless it gives a worst itself.
json attributeCommand(Model& sim, const json& cmd) {
    Disk& d = sim.board().disks[static_cast<std::size_t>(intArg(cmd, "disk", 0, 1))];
    int id = static_cast<int>(intArg(cmd, "id", 1, 255));
    auto it = std::find_if(d.attributes.begin(), d.attributes.end(), [id](const Attribute& a) { return a.id == id; });
    if (cmd.value("remove", false)) {
        if (it == d.attributes.end()) throw CommandError("the disk has no attribute " + std::to_string(id));
        d.attributes.erase(it);
        return json::object();
    }
    if (it == d.attributes.end()) {
        if (d.attributes.size() >= 30) throw CommandError("the attribute page holds 30 entries");
        d.attributes.push_back(Attribute{id, 0, 100, 100, 0, 0, 0});
        // push_back may move the elements, which would leave the old iterator invalid.
        it = d.attributes.end() - 1;
    }
    // Validate the changes through the scenario reader so the ranges are stated once.
    json a = {{"id", it->id}, {"flags", it->flags}, {"value", it->value}, {"worst", it->worst},
              {"raw", it->raw}, {"reserved", it->reserved}, {"threshold", it->threshold}};
    for (const char* key : {"flags", "value", "worst", "raw", "reserved", "threshold"})
        if (cmd.contains(key)) a[key] = cmd[key];
    Board probe;
    probe.disks[0].attributes.clear();
    json disk = json::object();
    disk["attributes"] = json::array({a});
    json doc = json::object();
    doc["disks"] = json::array({disk});
    Board parsed = fromJson(doc, probe);
    *it = parsed.disks[0].attributes.at(0);
    // A value that falls below the worst so far becomes the worst, as a drive keeps it.
    if (cmd.contains("value") && !cmd.contains("worst") && it->value < it->worst) it->worst = it->value;
    return json::object();
}

} // namespace

// Empty device, operation and text are left out, so readers need a default for them, as
// JournalFilter::matches has.
json journalEntryJson(const JournalEntry& e) {
    json j = {{"seq", e.seq}, {"time_ms", e.time}, {"kind", e.kind}};
    if (!e.device.empty()) j["device"] = e.device;
    if (e.kind == "ioctl") {
        j["code"] = hexCode(e.code);
        if (!e.operation.empty()) j["operation"] = e.operation;
        j["request"] = hex(e.request);
        j["reply_size"] = e.replySize;
        j["reply"] = hex(e.reply);
    }
    if (e.kind == "ioctl" || e.kind == "open" || e.kind == "refresh") j["error"] = e.error;
    if (!e.text.empty()) j["text"] = e.text;
    return j;
}

// Raw counts, event bits and the scenario come from one snapshot and so agree with each other; the
// limit check, the clock and the last sequence number are asked of the model itself.
json Control::state(const Model& sim) {
    Board b = sim.snapshot();
    json readings = json::array();
    for (int i = 0; i < kSensorCount; ++i) {
        const SensorInfo& info = sensorInfo(i);
        const Sensor& s = b.sensors[static_cast<std::size_t>(i)];
        json r = {{"item", i}, {"key", info.key}, {"name", info.label}, {"unit", unitName(info.quantity)},
                  {"raw", s.raw}, {"value", toUnits(i, s.raw)}, {"monitored", s.monitored},
                  {"out_of_limits", sim.outOfLimits(i)}, {"event", (b.events & eventBit(i)) != 0}};
        // Temperatures get only an upper limit, fans only a lower one, and voltages both.
        if (info.quantity != Quantity::Fan) r["upper"] = toUnits(i, s.upper);
        if (info.quantity != Quantity::Temperature) r["lower"] = toUnits(i, s.lower);
        readings.push_back(r);
    }
    return {{"time_ms", sim.now()}, {"manual_clock", sim.manualClock()}, {"journal_seq", sim.lastSeq()}, {"readings", readings},
            {"scenario", toJson(b)}};
}

std::string Control::handle(const std::string& text) {
    json reply;
    try {
        json cmd = platform::parseJson(text);
        if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string())
            throw CommandError("a command is an object with a \"cmd\" string");
        reply = run(cmd);
        reply["ok"] = true;
    } catch (const std::exception& e) {
        reply = {{"ok", false}, {"error", e.what()}};
    }
    // Bytes that are not valid UTF-8 are replaced; the default handling would throw, and this line
    // is outside the try.
    std::string out = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    if (out.size() > platform::frame::kMaxPayload)
        out = json{{"ok", false}, {"error", "the answer does not fit one frame"}}.dump();
    return out;
}

json Control::run(const json& cmd) {
    const std::string name = cmd["cmd"].get<std::string>();
    sim_.update();
    // The reading commands return before the note below. If journal requests were noted, each poll
    // of a following client would add an entry for the next poll to find.
    if (name == "state") return {{"state", state(sim_)}};
    if (name == "scenario") return {{"scenario", toJson(sim_.snapshot())}};
    if (name == "journal") {
        std::uint64_t since = cmd.contains("since") ? static_cast<std::uint64_t>(intArg(cmd, "since", 0, INT64_MAX)) : 0;
        std::size_t limit = cmd.contains("limit") ? static_cast<std::size_t>(intArg(cmd, "limit", 0, 100000)) : 0;
        json entries = json::array();
        std::size_t size = 0;
        bool more = false;
        for (const JournalEntry& e : sim_.journal(since, limit)) {
            json j = journalEntryJson(e);
            // The extra byte is the comma between entries. The 1024 bytes held back below leave
            // room for the keys around the list.
            size += j.dump().size() + 1;
            // Keep the answer inside one frame; the client asks again from the last seq.
            if (size > platform::frame::kMaxPayload - 1024) {
                more = true;
                break;
            }
            entries.push_back(std::move(j));
        }
        return {{"entries", entries}, {"more", more}, {"last_seq", sim_.lastSeq()}};
    }

    // Everything below changes the board; the journal keeps what people did.
    sim_.note("control", cmd.dump());
    // The note is written before the name and arguments are checked, so refused commands show in
    // the journal too.
    if (name == "load") {
        auto it = cmd.find("scenario");
        if (it == cmd.end()) throw CommandError("'scenario' is missing");
        std::string base = cmd.value("base", "default");
        if (base != "default" && base != "current") throw CommandError("'base' must be \"default\" or \"current\"");
        bool current = base == "current";
        Board b = fromJson(*it, current ? sim_.board() : defaultBoard());
        // Reached only once fromJson has accepted the scenario, so a refused one never replaces
        // the board. The flag is true for every load on the default board; on the current one, a
        // fragment with only "disks" passes false.
        sim_.load(std::move(b), !current || it->contains("watchdog") || it->contains("buzzer"));
    } else if (name == "input") {
        // Channels count from 1 and the array from 0, so channel 3 is inputs[2], while setInput
        // takes the channel itself. The mask is written before the level is set.
        int channel = static_cast<int>(intArg(cmd, "channel", 1, 5));
        if (cmd.contains("mask")) sim_.board().inputs[static_cast<std::size_t>(channel - 1)].mask = boolArg(cmd, "mask");
        if (cmd.contains("level")) sim_.setInput(channel, boolArg(cmd, "level"));
    } else if (name == "remote_reset") {
        sim_.setRemoteReset(boolArg(cmd, "level"));
    } else if (name == "clear") {
        if (cmd.contains("item")) {
            clearEvent(sim_, static_cast<int>(intArg(cmd, "item", 0, 15)));
        } else {
            for (int i = 0; i < 16; ++i) clearEvent(sim_, i);
        }
    } else if (name == "attribute") {
        attributeCommand(sim_, cmd);
    } else if (name == "fault") {
        // What remains without "cmd" is the fault's description; reading it into a separate board
        // checks it before the real list is touched.
        json f = cmd;
        f.erase("cmd");
        json doc = json::object();
        doc["faults"] = json::array({f});
        Board parsed = fromJson(doc, Board{});
        auto& faults = sim_.board().faults;
        if (faults.size() >= 64) throw CommandError("at most 64 faults are pending");
        faults.push_back(parsed.faults.at(0));
    } else if (name == "clear_faults") {
        sim_.board().faults.clear();
    } else if (name == "advance") {
        auto it = cmd.find("seconds");
        // Fractions are allowed: 1.5 advances 1500 ms. The upper bound of 31,536,000 seconds keeps
        // the product within what llround can return.
        if (it == cmd.end() || !it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
            it->get<double>() > 86400.0 * 365)
            throw CommandError("'seconds' must be a number from 0 to a year");
        sim_.advance(static_cast<Millis>(std::llround(it->get<double>() * 1000)));
    } else if (name == "clock") {
        sim_.setManualClock(boolArg(cmd, "manual"));
    } else if (name == "shutdown") {
        // Only sets a flag, so this command still gets its answer like the others.
        shutdown_ = true;
    } else {
        throw CommandError("unknown command '" + name + "'");
    }
    return {{"state", state(sim_)}};
}

} // namespace hwsim
