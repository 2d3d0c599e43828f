/*
 * Turns typed words, numbers and scenario documents into JSON commands for the running simulator,
 * and prints its journal. Requests go through call, which makes an exception of a missing answer
 * or a refusal, so the code after it can rely on the answer. serve is the other side: it builds
 * the model, opens the sockets and runs the server in this process until it is stopped, sharing a
 * pointer to it with the signal handler.
 */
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
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace hwsim {
namespace {

// A signal handler is given only the signal number, so it finds the server here. serve sets this
// before installing the handlers and clears it after run returns, before the server is destroyed.
Server* g_server = nullptr;
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

} // namespace

using nlohmann::json;

// An answer without "ok" counts as a refusal, and one without "error" gets a general message.
json call(const json& cmd) {
    std::string error;
    auto reply = sendControl(cmd, error);
    if (!reply) throw std::runtime_error(error);
    if (!reply->value("ok", false)) throw std::runtime_error(reply->value("error", std::string("the simulator refused")));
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

// stod reads the leading number and `used` marks where it stopped, so "3300mV" gives 3300 and the
// unit "mV". Text without a leading number ends in the catch.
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
    // The checks come before the cast because converting an out-of-range double to int is
    // undefined. NaN fails the comparison with its floor, and infinity fails the bounds.
    if (raw) {
        if (!unit.empty() || v != std::floor(v) || v < rawMin(item) || v > rawMax(item))
            throw UsageError("a raw count of " + std::string(sensorInfo(item).label) + " is an integer " +
                             std::to_string(rawMin(item)) + ".." + std::to_string(rawMax(item)));
        return static_cast<int>(v);
    }
    // fromUnits takes voltages in millivolts: "3.3" becomes 3300, and "3300mV" stays 3300. Other
    // quantities are not scaled.
    if (q == Quantity::Voltage) v = (unit == "mV" || unit == "mv") ? v : v * 1000.0;
    else if (!unit.empty() && unit != "rpm" && unit != "C" && unit != "c") throw UsageError("unknown unit '" + unit + "'");
    auto r = fromUnits(item, v);
    if (!r) throw UsageError(text + " is beyond what the " + sensorInfo(item).label + " sensor can show");
    return *r;
}

json readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    // The file's content is at fault, not the command line: a runtime error.
    json doc = platform::parseJsonOrDiscarded(ss.str());
    if (doc.is_discarded()) throw std::runtime_error(path + ": not valid JSON (or nested too deep)");
    return doc;
}

std::vector<std::filesystem::path> scenarioFolders(const char* argv0) {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // Installed: <prefix>/bin/hwsim and <prefix>/share/sysmon/scenarios.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv0) self = std::filesystem::absolute(argv0, ec);
    if (!self.empty()) folders.push_back(self.parent_path().parent_path() / "share" / "sysmon" / "scenarios");
#ifdef HWSIM_SOURCE_SCENARIOS
    folders.emplace_back(HWSIM_SOURCE_SCENARIOS); // a build tree uses its sources' folder
#endif
    return folders;
}

// The order decides where the forms overlap: a file in the current directory wins over a supplied
// scenario of the same name. Broken inline JSON is a UsageError because it was typed on the
// command line; broken standard input is a runtime error, like a broken file.
json readScenario(const std::string& what, const std::vector<std::filesystem::path>& folders) {
    if (what == "-") {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        json doc = platform::parseJsonOrDiscarded(ss.str());
        if (doc.is_discarded()) throw std::runtime_error("standard input: not valid JSON (or nested too deep)");
        return doc;
    }
    auto start = what.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && what[start] == '{') {
        json doc = platform::parseJsonOrDiscarded(what);
        if (doc.is_discarded()) throw UsageError("not valid JSON: " + what);
        return doc;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(what, ec)) return readFile(what);
    // A bare name is one of the scenarios that come with the simulator.
    if (what.find('/') == std::string::npos) {
        std::string file = what.ends_with(".json") ? what : what + ".json";
        for (const auto& folder : folders)
            if (std::filesystem::is_regular_file(folder / file, ec)) return readFile((folder / file).string());
    }
    std::string where;
    for (const auto& folder : folders) where += (where.empty() ? "" : ", ") + folder.string();
    throw UsageError("no scenario '" + what + "': not a file, not inline JSON, and not a name in " +
                     (where.empty() ? std::string("a scenarios folder") : where));
}

// Without "base" the load command starts from the default board, and earlier changes would be
// lost. The answer is dropped, since call throws on a refusal.
void patch(const json& doc) { call({{"cmd", "load"}, {"base", "current"}, {"scenario", doc}}); }

// The scenario is read before any socket is opened, so an exception from it leaves nothing
// listening. The model is declared before the server that uses it and is therefore destroyed after
// it.
int serve(const json* scenario, bool manualClock, std::size_t journalSize, unsigned tcpPort) {
    Board board = defaultBoard();
    if (scenario) board = fromJson(*scenario);
    Model sim(std::move(board));
    sim.setJournalCapacity(journalSize);
    sim.setManualClock(manualClock);
    Server server(sim);
    std::string error;
    if (!server.listen(platform::deviceSocketPath(), error)) {
        std::cerr << "hwsim: " << error << "\n";
        return 1;
    }
    if (tcpPort && !server.listenTcp(tcpPort, error)) {
        std::cerr << "hwsim: " << error << "\n";
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Otherwise, writing to a client that has closed its connection would end the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    std::cerr << "hwsim: serving " << platform::deviceSocketPath().string();
    if (tcpPort) std::cerr << " and 127.0.0.1:" << tcpPort;
    std::cerr << "\n";
    platform::service::ready();
    server.run();
    platform::service::stopping();
    g_server = nullptr;
    return 0;
}

// Every field that is set must match. A key missing from the entry reads as empty, so an entry
// without an operation fails any filter that asks for one.
bool JournalFilter::matches(const json& e) const {
    auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    if (!kind.empty() && e.value("kind", std::string()) != kind) return false;
    if (!device.empty() && lower(e.value("device", std::string())) != lower(device)) return false;
    if (!operation.empty() && lower(e.value("operation", std::string())).find(lower(operation)) == std::string::npos)
        return false;
    return true;
}

void journal(std::uint64_t since, std::size_t limit, JournalFormat format, bool follow, const JournalFilter& filter) {
    const bool filtered = !filter.device.empty() || !filter.operation.empty() || !filter.kind.empty();
    auto print = [format](const json& e) {
        if (format == JournalFormat::Json)
            std::cout << e.dump() << "\n";
        else
            printJournalEntry(std::cout, e, format == JournalFormat::Hex);
    };
    // What is kept so far comes first, cut to its newest `limit` entries (of those that pass the
    // filter: then the simulator sends everything, in answers of a frame each, and the cut is made
    // over all of them); following then shows every later entry.
    std::deque<json> kept;
    bool first = true, catchingUp = true;
    for (;;) {
        // Later rounds ask without a limit: they fetch the rest of a split answer or what is new,
        // and a limit could skip entries.
        json reply = call({{"cmd", "journal"}, {"since", since}, {"limit", first && !filtered ? limit : 0}});
        for (json& e : reply["entries"]) {
            // Moves on even for entries the filter drops; otherwise the next round would fetch
            // them again.
            since = e["seq"].get<std::uint64_t>();
            if (!filter.matches(e)) continue;
            if (!catchingUp) {
                print(e);
                continue;
            }
            kept.push_back(std::move(e));
            // With limit 2 and entries 5, 6 and 7, entry 5 goes when 7 arrives. Limit 0 keeps them
            // all.
            if (limit && kept.size() > limit) kept.pop_front();
        }
        // With nothing to show yet, following starts after the newest entry; max keeps a larger
        // `since` given by the caller.
        if (first && reply["entries"].empty()) since = std::max(since, reply["last_seq"].get<std::uint64_t>());
        first = false;
        if (reply["more"].get<bool>()) continue;
        if (catchingUp) {
            for (const json& e : kept)
                print(e);
            kept.clear();
            catchingUp = false;
        }
        std::cout.flush();
        if (!follow) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// The scenario fragment of `hwsim mirror`: only what was given changes. A member given by a state
// (name or number) is a disk in that state; cdrom, unknown and none are device types. A rebuild
// the command starts starts at 0 % unless --progress says how far it is.
json mirrorChange(const MirrorOptions& o) {
    json m = json::object();
    if (!o.present.empty()) m["present"] = parseSwitch(o.present);
    if (o.port) m["port"] = *o.port;
    if (!o.status.empty()) {
        auto v = arrayStatusFromName(o.status);
        if (!v) throw UsageError("unknown array status '" + o.status + "'");
        m["status"] = *v;
        // Set first so that a given progress can overwrite it below: status 3 with progress 42.5
        // sends 425.
        if (*v == 3) m["rebuild_permille"] = 0;
    }
    if (o.progress) {
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(*o.progress >= 0 && *o.progress <= 100)) throw UsageError("a rebuild's progress is 0 to 100 percent");
        m["rebuild_permille"] = static_cast<int>(std::lround(*o.progress * 10));
    }
    if (o.active) m["active"] = *o.active;
    json disks = json::array();
    // Position tells the two disks apart, master first, so one that was not given still takes its
    // place, as an empty object.
    for (const std::string* d : {&o.master, &o.slave}) {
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
    if (!o.master.empty() || !o.slave.empty()) m["disks"] = disks;
    if (o.access) m["accessed"] = true;
    if (m.empty()) throw UsageError("nothing to change (see hwsim mirror --help)");
    return m;
}

} // namespace hwsim
