#include "cli.h"

#include "client.h"
#include "scenario.h"
#include "server.h"
#include "show.h"
#include "units.h"

#include "platform/machine.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace hwsim {
namespace {

using nlohmann::json;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Server* g_server = nullptr;
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

json call(const json& cmd) {
    std::string error;
    auto reply = sendControl(cmd, error);
    if (!reply) throw UsageError(error);
    if (!reply->value("ok", false)) throw UsageError(reply->value("error", std::string("the simulator refused")));
    return *reply;
}

bool parseSwitch(const std::string& text) {
    if (text == "on" || text == "1" || text == "yes" || text == "true") return true;
    if (text == "off" || text == "0" || text == "no" || text == "false") return false;
    throw UsageError("expected on or off, not '" + text + "'");
}

int sensorItem(const std::string& name) {
    auto item = findSensor(name);
    if (!item) throw UsageError("unknown sensor '" + name + "' (try: 3.3v 5v 12v -12v vcore vit fan-cpu fan-power temp-system temp-cpu)");
    return *item;
}

// A reading typed by a person: volts for voltages (or with "mV"), rpm, degrees C; or a raw count.
int rawFromText(int item, const std::string& text, bool raw) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        throw UsageError("not a number: '" + text + "'");
    }
    std::string unit = text.substr(used);
    Quantity q = sensorInfo(item).quantity;
    if (raw) {
        if (!unit.empty() || v != std::floor(v) || v < rawMin(item) || v > rawMax(item))
            throw UsageError("a raw count of " + std::string(sensorInfo(item).label) + " is an integer " +
                             std::to_string(rawMin(item)) + ".." + std::to_string(rawMax(item)));
        return static_cast<int>(v);
    }
    if (q == Quantity::Voltage) v = (unit == "mV" || unit == "mv") ? v : v * 1000.0;
    else if (!unit.empty() && unit != "rpm" && unit != "C" && unit != "c") throw UsageError("unknown unit '" + unit + "'");
    auto r = fromUnits(item, v);
    if (!r) throw UsageError(text + " is beyond what the " + sensorInfo(item).label + " sensor can show");
    return *r;
}

json readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw UsageError("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    json doc = json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded()) throw UsageError(path + ": not valid JSON");
    return doc;
}

void patch(const json& doc) { call({{"cmd", "load"}, {"base", "current"}, {"scenario", doc}}); }

int serve(const std::string& scenarioFile) {
    Board board = defaultBoard();
    if (!scenarioFile.empty()) board = fromJson(readFile(scenarioFile));
    Simulator sim(std::move(board));
    Server server(sim);
    std::string error;
    if (!server.listen(platform::deviceSocketPath(), error)) {
        std::cerr << "hwsim: " << error << "\n";
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::cerr << "hwsim: serving " << platform::deviceSocketPath().string() << "\n";
    server.run();
    g_server = nullptr;
    return 0;
}

void journal(std::uint64_t since, std::size_t limit, bool asJson, bool follow) {
    for (;;) {
        json reply = call({{"cmd", "journal"}, {"since", since}, {"limit", follow && since ? 0 : limit}});
        for (const json& e : reply["entries"]) {
            if (asJson) std::cout << e.dump() << "\n";
            else printJournalEntry(std::cout, e);
            since = e["seq"].get<std::uint64_t>();
        }
        std::cout.flush();
        if (reply["more"].get<bool>()) continue;
        if (!follow) return;
        if (reply["entries"].empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

} // namespace

int runCli(int argc, char** argv) {
    CLI::App app{"hwsim: the simulated board (monitoring driver, mirror controller, two disks).\n"
                 "`hwsim serve` runs the daemon on the machine's device socket; the other commands talk to it.\n"
                 "Units: voltages in volts (or with mV), fans in rpm, temperatures in degrees C; --raw for counts.\n"
                 "See docs/hwsim.md for the scenario and state schemas.",
                 "hwsim"};
    app.require_subcommand(1);
    std::string machine;
    app.add_option("--machine", machine, "machine directory (default: $SYSMON_MACHINE or the per-user machine)");

    std::string scenarioFile;
    auto* serveCmd = app.add_subcommand("serve", "run the simulator daemon on the machine's device socket");
    serveCmd->add_option("--scenario", scenarioFile, "start from this scenario file instead of the default board")->check(CLI::ExistingFile);

    bool asJson = false;
    auto* showCmd = app.add_subcommand("show", "show the whole board");
    showCmd->add_flag("--json", asJson, "print the state document (schema in docs/hwsim.md)");

    std::string sensor, value;
    bool raw = false;
    auto* setCmd = app.add_subcommand("set", "set a sensor reading, e.g. `hwsim set 12v 10.5` or `hwsim set fan-cpu 0`");
    setCmd->add_option("sensor", sensor, "3.3v 5v 12v -12v vcore vit fan-cpu fan-power temp-system temp-cpu, or 0-9")->required();
    setCmd->add_option("value", value, "volts, rpm or degrees C (a raw count with --raw)")->required();
    setCmd->add_flag("--raw", raw, "the value is a raw count");

    std::string upper, lower;
    auto* limitCmd = app.add_subcommand("limit", "set a sensor's limits held by the driver");
    limitCmd->add_option("sensor", sensor, "the sensor")->required();
    limitCmd->add_option("--upper", upper, "upper limit (voltages, temperatures); 0 for none");
    limitCmd->add_option("--lower", lower, "lower limit (voltages, fans); 0 for none");
    limitCmd->add_flag("--raw", raw, "the limits are raw counts");

    std::string onoff;
    auto* monitorCmd = app.add_subcommand("monitor", "switch the driver's monitoring of a sensor (the setup bitmap)");
    monitorCmd->add_option("sensor", sensor, "the sensor")->required();
    monitorCmd->add_option("state", onoff, "on or off")->required();

    int channel = 0;
    std::string level, mask;
    auto* inputCmd = app.add_subcommand("input", "drive a digital input (1-5 = DIN0-DIN3 and the fifth input)");
    inputCmd->add_option("channel", channel, "1-5")->required()->check(CLI::Range(1, 5));
    inputCmd->add_option("level", level, "1/on (active) or 0/off");
    inputCmd->add_option("--mask", mask, "the driver's mask of the input (normally set by the monitor)");

    auto* resetCmd = app.add_subcommand("remote-reset", "drive the remote-reset input");
    resetCmd->add_option("level", level, "1/on (active) or 0/off")->required();

    int item = -1;
    auto* clearCmd = app.add_subcommand("clear", "clear latched events (all, or one item 0-15)");
    clearCmd->add_option("item", item, "event item")->check(CLI::Range(0, 15));

    std::string present, port, status, active, disk0, disk1;
    bool access = false;
    auto* mirrorCmd = app.add_subcommand("mirror", "change the mirror controller");
    mirrorCmd->add_option("--present", present, "on or off");
    mirrorCmd->add_option("--port", port, "SCSI port number 0-15 it answers on");
    mirrorCmd->add_option("--status", status, "good no-device not-configured rebuilding reduced dead, or a number");
    mirrorCmd->add_option("--active", active, "0 master, 1 slave");
    mirrorCmd->add_option("--master", disk0, "master disk: good no-device broken (state), or cdrom unknown none (type)");
    mirrorCmd->add_option("--slave", disk1, "slave disk: as --master");
    mirrorCmd->add_flag("--access", access, "the disks were accessed (resets the monitor's idle count)");

    int diskNo = 0;
    std::string smart, model, serial, firmware, standby;
    auto* diskCmd = app.add_subcommand("disk", "change a disk (0 or 1)");
    diskCmd->add_option("disk", diskNo, "0 or 1")->required()->check(CLI::Range(0, 1));
    diskCmd->add_option("--present", present, "on or off");
    diskCmd->add_option("--smart", smart, "SMART enabled on or off");
    diskCmd->add_option("--status", status, "auto (from the attributes), healthy or exceeded");
    diskCmd->add_option("--model", model, "model text (40 characters at most)");
    diskCmd->add_option("--serial", serial, "serial number (20 at most)");
    diskCmd->add_option("--firmware", firmware, "firmware revision (8 at most)");
    diskCmd->add_option("--standby", standby, "on or off");

    int attrId = 0;
    std::optional<int> attrValue, attrWorst, attrFlags, attrThreshold;
    std::optional<std::uint64_t> attrRaw;
    bool remove = false;
    auto* attrCmd = app.add_subcommand("attr", "set a SMART attribute of a disk (added when missing)");
    attrCmd->add_option("disk", diskNo, "0 or 1")->required()->check(CLI::Range(0, 1));
    attrCmd->add_option("id", attrId, "attribute id 1-255")->required()->check(CLI::Range(1, 255));
    attrCmd->add_option("--value", attrValue, "current normalised value");
    attrCmd->add_option("--worst", attrWorst, "worst value");
    attrCmd->add_option("--raw", attrRaw, "raw value (48 bits)");
    attrCmd->add_option("--flags", attrFlags, "status flags");
    attrCmd->add_option("--threshold", attrThreshold, "threshold of the threshold page");
    attrCmd->add_flag("--remove", remove, "remove the attribute");

    std::string device, kind, code;
    int count = 1;
    std::uint32_t errorCode = 0;
    bool clearFaults = false;
    auto* faultCmd = app.add_subcommand("fault", "make the next requests of a device answer busy or fail");
    faultCmd->add_option("device", device, "Hwsentry, PhysicalDrive0, Scsi2: ... or * for every device");
    faultCmd->add_option("kind", kind, "busy or fail")->check(CLI::IsMember({"busy", "fail"}));
    faultCmd->add_option("--count", count, "how many requests (default 1)")->check(CLI::Range(1, 1000000));
    faultCmd->add_option("--code", code, "only this control code (e.g. 0xA0286884)");
    faultCmd->add_option("--error", errorCode, "the error a failure gives (default 31, ERROR_GEN_FAILURE)");
    faultCmd->add_flag("--clear", clearFaults, "remove every pending fault");

    double seconds = 0;
    auto* advanceCmd = app.add_subcommand("advance", "move the simulator's clock forward (watchdog, buzzer) at once");
    advanceCmd->add_option("seconds", seconds, "seconds")->required()->check(CLI::Range(0.0, 86400.0 * 365));

    std::string file;
    bool merge = false;
    auto* loadCmd = app.add_subcommand("load", "load a scenario file (JSON) into the running simulator");
    loadCmd->add_option("file", file, "scenario file")->required()->check(CLI::ExistingFile);
    loadCmd->add_flag("--merge", merge, "apply the file on top of the present board instead of the default one");
    auto* saveCmd = app.add_subcommand("save", "save the running simulator's board as a scenario file");
    saveCmd->add_option("file", file, "scenario file ('-' for standard output)")->required();
    std::string patchText;
    auto* patchCmd = app.add_subcommand("patch", "apply a scenario fragment, e.g. '{\"mirror\":{\"status\":4}}'");
    patchCmd->add_option("json", patchText, "JSON fragment of the scenario schema")->required();
    app.add_subcommand("default-scenario", "print the default scenario");

    std::uint64_t since = 0;
    std::size_t limit = 50;
    bool follow = false;
    auto* journalCmd = app.add_subcommand("journal", "read the journal of requests and board happenings");
    journalCmd->add_option("--since", since, "entries after this sequence number");
    journalCmd->add_option("--limit", limit, "the newest N entries (default 50, 0 for all kept)");
    journalCmd->add_flag("--json", asJson, "one JSON object per line (schema in docs/hwsim.md)");
    journalCmd->add_flag("--follow", follow, "keep printing new entries");

    app.add_subcommand("stop", "stop the daemon");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (!machine.empty()) platform::useMachine(machine);

    try {
        auto* cmd = app.get_subcommands().front();
        const std::string name = cmd->get_name();
        if (name == "serve") return serve(scenarioFile);
        if (name == "default-scenario") {
            std::cout << toJson(defaultBoard()).dump(2) << "\n";
        } else if (name == "show") {
            json state = call({{"cmd", "state"}})["state"];
            if (asJson) std::cout << state.dump(2) << "\n";
            else printState(std::cout, state);
        } else if (name == "set") {
            int i = sensorItem(sensor);
            patch({{"sensors", {{sensorInfo(i).key, {{"raw", rawFromText(i, value, raw)}}}}}});
        } else if (name == "limit") {
            int i = sensorItem(sensor);
            Quantity q = sensorInfo(i).quantity;
            json s = json::object();
            auto limitRaw = [&](const std::string& t) { return (t == "0" && !raw) ? 0 : rawFromText(i, t, raw); };
            if (!upper.empty()) {
                if (q == Quantity::Fan) throw UsageError("a fan has only a lower limit");
                s["upper"] = limitRaw(upper);
            }
            if (!lower.empty()) {
                if (q == Quantity::Temperature) throw UsageError("a temperature has only an upper limit");
                // The lowest allowed fan speed is the highest allowed count.
                s["lower"] = (q == Quantity::Fan && lower == "0" && !raw) ? 0 : limitRaw(lower);
            }
            if (s.empty()) throw UsageError("give --upper and/or --lower");
            patch({{"sensors", {{sensorInfo(i).key, s}}}});
        } else if (name == "monitor") {
            int i = sensorItem(sensor);
            patch({{"sensors", {{sensorInfo(i).key, {{"monitored", parseSwitch(onoff)}}}}}});
        } else if (name == "input") {
            json c = {{"cmd", "input"}, {"channel", channel}};
            if (!level.empty()) c["level"] = parseSwitch(level);
            if (!mask.empty()) c["mask"] = parseSwitch(mask);
            if (level.empty() && mask.empty()) throw UsageError("give a level and/or --mask");
            call(c);
        } else if (name == "remote-reset") {
            call({{"cmd", "remote_reset"}, {"level", parseSwitch(level)}});
        } else if (name == "clear") {
            json c = {{"cmd", "clear"}};
            if (item >= 0) c["item"] = item;
            call(c);
        } else if (name == "mirror") {
            json m = json::object();
            if (!present.empty()) m["present"] = parseSwitch(present);
            if (!port.empty()) m["port"] = std::stoi(port);
            if (!status.empty()) {
                auto v = arrayStatusFromName(status);
                if (!v) throw UsageError("unknown array status '" + status + "'");
                m["status"] = *v;
            }
            if (!active.empty()) m["active"] = std::stoi(active);
            json disks = json::array();
            for (const std::string* d : {&disk0, &disk1}) {
                json member = json::object();
                if (auto st = diskStateFromName(*d); st && !d->empty() && !std::isdigit(static_cast<unsigned char>((*d)[0]))) {
                    member = {{"type", 0}, {"state", *st}};
                } else if (auto ty = diskTypeFromName(*d); ty && !d->empty()) {
                    member = {{"type", *ty}};
                } else if (!d->empty()) {
                    throw UsageError("unknown disk state '" + *d + "'");
                }
                disks.push_back(member);
            }
            if (!disk0.empty() || !disk1.empty()) m["disks"] = disks;
            if (access) m["accessed"] = true;
            if (m.empty()) throw UsageError("nothing to change (see hwsim mirror --help)");
            patch({{"mirror", m}});
        } else if (name == "disk") {
            json d = json::object();
            if (!present.empty()) d["present"] = parseSwitch(present);
            if (!smart.empty()) d["smart_enabled"] = parseSwitch(smart);
            if (!status.empty()) d["status"] = status;
            if (!model.empty()) d["model"] = model;
            if (!serial.empty()) d["serial"] = serial;
            if (!firmware.empty()) d["firmware"] = firmware;
            if (!standby.empty()) d["standby"] = parseSwitch(standby);
            if (d.empty()) throw UsageError("nothing to change (see hwsim disk --help)");
            json disks = json::array({json::object(), json::object()});
            disks[static_cast<std::size_t>(diskNo)] = d;
            patch({{"disks", disks}});
        } else if (name == "attr") {
            json c = {{"cmd", "attribute"}, {"disk", diskNo}, {"id", attrId}};
            if (remove) c["remove"] = true;
            if (attrValue) c["value"] = *attrValue;
            if (attrWorst) c["worst"] = *attrWorst;
            if (attrRaw) c["raw"] = *attrRaw;
            if (attrFlags) c["flags"] = *attrFlags;
            if (attrThreshold) c["threshold"] = *attrThreshold;
            call(c);
        } else if (name == "fault") {
            if (clearFaults) {
                call({{"cmd", "clear_faults"}});
            } else {
                if (device.empty() || kind.empty()) throw UsageError("give a device and busy or fail (or --clear)");
                json c = {{"cmd", "fault"}, {"device", device}, {"kind", kind}, {"count", count}};
                if (!code.empty()) c["code"] = code;
                if (errorCode) c["error"] = errorCode;
                call(c);
            }
        } else if (name == "advance") {
            call({{"cmd", "advance"}, {"seconds", seconds}});
        } else if (name == "load") {
            call({{"cmd", "load"}, {"base", merge ? "current" : "default"}, {"scenario", readFile(file)}});
        } else if (name == "save") {
            std::string text = call({{"cmd", "scenario"}})["scenario"].dump(2) + "\n";
            if (file == "-") {
                std::cout << text;
            } else {
                std::ofstream out(file);
                if (!(out << text)) throw UsageError("cannot write " + file);
            }
        } else if (name == "patch") {
            json doc = json::parse(patchText, nullptr, false);
            if (doc.is_discarded()) throw UsageError("not valid JSON: " + patchText);
            patch(doc);
        } else if (name == "journal") {
            journal(since, limit, asJson, follow);
        } else if (name == "stop") {
            call({{"cmd", "shutdown"}});
        }
    } catch (const UsageError& e) {
        std::cerr << "hwsim: " << e.what() << "\n";
        return 1;
    } catch (const ScenarioError& e) {
        std::cerr << "hwsim: scenario: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "hwsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace hwsim
