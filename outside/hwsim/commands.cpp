#include "commands.h"
#include "platform/json.h"

#include "client.h"
#include "scenario.h"
#include "server.h"
#include "show.h"
#include "units.h"

#include "platform/machine.h"
#include "platform/service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace hwsim {
namespace {

Server* g_server = nullptr;
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

} // namespace

using nlohmann::json;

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
    json doc = platform::parseJsonOrDiscarded(ss.str());
    if (doc.is_discarded()) throw UsageError(path + ": not valid JSON");
    return doc;
}

void patch(const json& doc) { call({{"cmd", "load"}, {"base", "current"}, {"scenario", doc}}); }

int serve(const std::string& scenarioFile, bool manualClock) {
    Board board = defaultBoard();
    if (!scenarioFile.empty()) board = fromJson(readFile(scenarioFile));
    Model sim(std::move(board));
    sim.setManualClock(manualClock);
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
    platform::service::ready();
    server.run();
    platform::service::stopping();
    g_server = nullptr;
    return 0;
}

void journal(std::uint64_t since, std::size_t limit, bool asJson, bool follow) {
    bool first = true;
    for (;;) {
        // Only the first answer is cut to the newest `limit`; following picks up every later entry.
        json reply = call({{"cmd", "journal"}, {"since", since}, {"limit", first ? limit : 0}});
        for (const json& e : reply["entries"]) {
            if (asJson) std::cout << e.dump() << "\n";
            else printJournalEntry(std::cout, e);
            since = e["seq"].get<std::uint64_t>();
        }
        if (first && reply["entries"].empty()) since = std::max(since, reply["last_seq"].get<std::uint64_t>());
        first = false;
        std::cout.flush();
        if (reply["more"].get<bool>()) continue;
        if (!follow) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// The scenario fragment of `hwsim mirror`: only what was given changes. A member given by a state
// (name or number) is a disk in that state; cdrom, unknown and none are device types.
json mirrorChange(const std::string& present, std::optional<int> port, const std::string& status,
                  std::optional<int> active, const std::string& master, const std::string& slave, bool access) {
    json m = json::object();
    if (!present.empty()) m["present"] = parseSwitch(present);
    if (port) m["port"] = *port;
    if (!status.empty()) {
        auto v = arrayStatusFromName(status);
        if (!v) throw UsageError("unknown array status '" + status + "'");
        m["status"] = *v;
    }
    if (active) m["active"] = *active;
    json disks = json::array();
    for (const std::string* d : {&master, &slave}) {
        json member = json::object();
        if (auto st = diskStateFromName(*d); st && !d->empty()) {
            member = {{"type", 0}, {"state", *st}};
        } else if (auto ty = diskTypeFromName(*d); ty && !d->empty()) {
            member = {{"type", *ty}};
        } else if (!d->empty()) {
            throw UsageError("unknown disk state '" + *d + "'");
        }
        disks.push_back(member);
    }
    if (!master.empty() || !slave.empty()) m["disks"] = disks;
    if (access) m["accessed"] = true;
    if (m.empty()) throw UsageError("nothing to change (see hwsim mirror --help)");
    return m;
}

} // namespace hwsim
