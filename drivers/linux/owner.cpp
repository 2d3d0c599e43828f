/*
 * Runs the process that owns the hardware: it builds the board model over the host's devices,
 * answers control requests and serves the driver's socket until told to stop. serve checks the
 * configuration, then builds Owner, OwnerControl and the socket server in that order, each one
 * referring to those before it. Owner ties together settings, device calls, HostHardware, model
 * and disks; OwnerControl decides who may act and answers status and shutdown. printStatus is the
 * other end, a client that asks a running owner for its status document and prints it.
 */
#include "owner.h"

#include "control_client.h"
#include "disks_mapping.h"
#include "sensors_conf.h"
#include "socket_server.h"

#include "platform/json.h"
#include "platform/machine.h"
#include "platform/service.h"
#include "units.h"

#include <nlohmann/json.hpp>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hwhost {

// The board's own mirror and disks are taken off, because the host's drives reach the server
// separately, through HostDiskDevices.
board::Board hostBoard() {
    board::Board b;
    b.mirror.present = false;
    b.mirror.otherPorts.clear();
    for (auto& d : b.disks) d.present = false;
    return b;
}

namespace {

std::unique_ptr<HostDevices> devicesFor(const HostSettings& s) {
    if (s.devices == "record") return recordingDevices(s.recordDir);
    return systemDevices(s.roots.dev.string());
}

// lm-sensors refuses a configuration with a statement it cannot read, and so does the owner: a
// channel served without the compute it was meant to have reads wrong, with wrong limits.
void checkSensorsConfig(const HostSettings& settings) {
    std::vector<std::string> errors;
    // The loaded configuration is dropped; only the errors matter here. They are joined with line
    // breaks into one exception, which serve splits again so that each gets its own log line.
    SensorsConfig::load(settings.roots.etc, errors);
    if (errors.empty()) return;
    std::string text;
    for (const auto& e : errors)
        text += (text.empty() ? "" : "\n") + e;
    throw ConfigError(text);
}

} // namespace

// The readers' results are thrown away: they are called because they throw on the first mistake.
// Emptiness is judged after them, so a malformed entry is reported as such.
void checkConfig(const ConfigFile& file, bool allowEmpty) {
    HostSettings settings = readHostSettings(file);
    readDriverMapping(file);
    readDisksMapping(file, settings);
    if (!allowEmpty && file.section("driver").empty() && file.section("disks").empty())
        throw ConfigError(file.fileName() +
                          ": maps no item and no disk (write them, 'hwhost discover --write FILE' "
                          "gives a start; --allow-empty serves nothing on purpose)");
    checkSensorsConfig(settings);
}

ConfigFile loadConfig(const std::filesystem::path& configFile, bool allowEmpty) {
    struct stat st {};
    // lstat does not follow a link, so a dangling symlink counts as present and its error is
    // reported by load. Only ENOENT gives the empty mapping; a folder that may not be entered, for
    // example, still fails although --allow-empty was given.
    if (allowEmpty && ::lstat(configFile.c_str(), &st) != 0 && errno == ENOENT)
        return ConfigFile::parse("", configFile.string());
    return ConfigFile::load(configFile);
}

// The null devices make the other constructor choose them from the settings.
Owner::Owner(const ConfigFile& file, Log log) : Owner(file, nullptr, std::move(log)) {}

// Members are initialised in the order the class declares them, not in the order written here, so
// settings_ must be declared before devices_: devicesFor reads it.
Owner::Owner(const ConfigFile& file, std::unique_ptr<HostDevices> devices, Log log)
    : settings_(readHostSettings(file)), devices_(devices ? std::move(devices) : devicesFor(settings_)),
      model_(hostBoard()) {
    checkSensorsConfig(settings_);
    // HostHardware keeps a reference to *devices_, so devices_ must outlive hardware_.
    hardware_ = std::make_unique<HostHardware>(settings_, readDriverMapping(file), *devices_, log);
    // The order matters: start puts the fitted items and their limits into the model, then the
    // model is attached, and only then is a first sample taken. The model gets a plain pointer;
    // hardware_ keeps the ownership.
    hardware_->start(model_);
    model_.attach(hardware_.get());
    model_.sample();
    DisksMapping disks = readDisksMapping(file, settings_);
    // A recording run touches no disk: SG_IO is never sent.
    auto transport = settings_.devices == "record" ? hostdisks::makeNoTransport() : hostdisks::makeSgIoTransport();
    disks_ = std::make_shared<hostdisks::HostDisks>(disks.config, std::move(transport));
    diskDevices_ = std::make_unique<hostdisks::HostDiskDevices>(disks_, disks.controllerPort);
}

std::string Owner::statusJson() {
    // Brings the model up to date before the events and the watchdog state are read from it.
    model_.update();
    const board::Board& b = model_.board();
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 16; ++i)
        if (b.events & board::eventBit(i)) events.push_back(i);
    nlohmann::json items = nlohmann::json::array();
    for (const ItemStatus& s : hardware_->status()) {
        nlohmann::json j{{"item", s.key},
                         {"name", s.name},
                         {"channel", s.channel},
                         {"status", statusName(s.reading.status)}};
        if (!s.state.empty()) j["state"] = s.state;
        if (!s.reading.problem.empty()) j["problem"] = s.reading.problem;
        if (s.value) j["value"] = *s.value;
        // Unit and age belong to sensors only. A digital line has item -1 and gives just its
        // level, and printStatus tells the two apart by whether age_ms is there.
        if (s.value && s.item >= 0) {
            j["unit"] = board::unitName(board::sensorInfo(s.item).quantity);
            j["age_ms"] = s.reading.age;
        }
        items.push_back(std::move(j));
    }
    nlohmann::json doc = {{"ok", true}, {"items", items},
            {"events", events},
            {"watchdog", {{"running", b.watchdog.running}, {"count", b.watchdog.count},
                          {"remaining", model_.watchdogRemaining()}, {"timeout", b.watchdog.timeout}}}};
    return doc.dump();
}

namespace {

// A user or group by name or number; nothing when the host has no such one.
std::optional<long> userId(const std::string& name) {
    // The name is looked up first, so an account whose name is all digits wins over the number.
    // Otherwise digits are taken as the id itself: "1000" gives 1000 even where no account has it.
    if (const passwd* p = ::getpwnam(name.c_str())) return static_cast<long>(p->pw_uid);
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return std::stol(name);
    return std::nullopt;
}

std::optional<long> groupId(const std::string& name) {
    if (const group* g = ::getgrnam(name.c_str())) return static_cast<long>(g->gr_gid);
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return std::stol(name);
    return std::nullopt;
}

} // namespace

// Names are resolved once, here, so a change to the host's accounts takes effect only after a
// restart. A configured name that cannot be resolved stops the start, so a typing mistake does not
// quietly leave that user or group without its rights.
OwnerControl::OwnerControl(Owner& owner) : owner_(owner), ownUser_(static_cast<long>(::geteuid())) {
    const HostSettings& s = owner.settings();
    if (!s.actUser.empty() && !(actUser_ = userId(s.actUser)))
        throw ConfigError("act-user: no user named " + s.actUser + " on this host");
    if (!s.actGroup.empty() && !(actGroup_ = groupId(s.actGroup)))
        throw ConfigError("act-group: no group named " + s.actGroup + " on this host");
}

// With neither act-user nor act-group set, only the owner's own uid passes. The group matches as
// the primary or as a supplementary one: gid 1000 with groups 1000 and 27 passes for act-group 27.
bool OwnerControl::mayAct(const board::Peer& peer) const {
    if (peer.uid == ownUser_ || (actUser_ && peer.uid == *actUser_)) return true;
    if (!actGroup_) return false;
    return peer.gid == *actGroup_ ||
           std::find(peer.groups.begin(), peer.groups.end(), *actGroup_) != peer.groups.end();
}

// Handles the text as if the owner's own user had sent it, so shutdown is accepted on this path.
std::string OwnerControl::handle(const std::string& text) {
    board::Peer self;
    self.uid = ownUser_;
    return handleFrom(text, self);
}

std::string OwnerControl::handleFrom(const std::string& text, const board::Peer& peer) {
    nlohmann::json reply;
    auto cmd = platform::parseJsonOrDiscarded(text);
    // The tests run from left to right, so the member is read only from an object that has it as a
    // string; text that is no JSON gets a reply like any other request.
    std::string name = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string() ? cmd["cmd"].get<std::string>() : "";
    if (name == "status") {
        return owner_.statusJson();
    } else if (name == "shutdown" && peer.uid != ownUser_) {
        // Whoever stops the owner switches the hardware's guard off: the watchdog is disarmed.
        reply = {{"ok", false},
                 {"code", ERROR_ACCESS_DENIED},
                 {"error", "access denied: only the owner's own user (uid " + std::to_string(ownUser_) +
                               ") may stop it; the service manager stops it with a signal"}};
    } else if (name == "shutdown") {
        // Only sets a flag, so the reply to the request can still be returned.
        shutdown_ = true;
        reply = {{"ok", true}};
    } else {
        reply = {{"ok", false}, {"error", "unknown command (known: status, shutdown)"}};
    }
    return reply.dump();
}

namespace {

// A signal handler receives no context, so the server is reached through this global. It points to
// a local of serve and is set only while that object exists.
board::SocketServer* g_server = nullptr;
// Runs in signal context, so stop() may do only what is async-signal-safe.
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

} // namespace

int serve(const std::filesystem::path& configFile, bool allowEmpty) {
    auto log = [](const std::string& line) { std::cerr << "hwhost: " << line << std::endl; };
    try {
        ConfigFile file = loadConfig(configFile, allowEmpty);
        // Runs before Owner is built, so a mistake in the file is reported before a GPIO line is
        // requested or the watchdog is opened.
        checkConfig(file, allowEmpty);
        Owner owner(file, log);
        OwnerControl control(owner);
        // Locals are destroyed in reverse order: the server goes first, then the control, then the
        // owner they both refer to. Keep these three in this order.
        board::SocketServer server(owner.model(), control, &owner.diskDevices());
        // The monitor runs as a desktop user while the owner needs root for GPIO and the watchdog:
        // a configured group may reach the driver, nobody else.
        long group = -1;
        if (const std::string& name = owner.settings().socketGroup; !name.empty()) {
            auto g = groupId(name);
            if (!g) throw ConfigError("socket-group: no group named " + name + " on this host");
            group = *g;
        }
        std::string error;
        if (!server.listen(platform::hostSocketPath(), error, group)) {
            log(error);
            return 1;
        }
        // Set before the handlers are installed, so that the first signal already finds a server
        // to stop.
        g_server = &server;
        // Zeroed, so SA_RESTART is not set and a blocking call that a signal interrupts can return
        // with EINTR instead of being resumed.
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        log("serving " + platform::hostSocketPath().string() + " from " + configFile.string());
        // Reported only once the socket is listening, so a service that waits for this one can
        // connect straight away.
        platform::service::ready();
        server.run();
        platform::service::stopping();
        // The handlers stay installed, so a second signal from here on does nothing and cannot cut
        // short the closing of the watchdog.
        g_server = nullptr;
        // Leaving the scope closes the watchdog with its magic character and releases the lines.
        return 0;
    } catch (const ConfigError& e) {
        std::istringstream lines(e.what());
        for (std::string line; std::getline(lines, line);)
            log(line);
        log("not serving: " + configFile.string() + " cannot be used as it stands");
        return 1;
    }
}

int printStatus(std::ostream& out, std::ostream& err, bool asJson) {
    std::string error;
    auto reply = board::sendControl(platform::hostSocketPath(), {{"cmd", "status"}}, error);
    // A reply without "ok" counts as a refusal. Its text goes into error, so a failed connection
    // and a refused request leave through the same branch.
    if (reply && !reply->value("ok", false)) error = reply->value("error", std::string("the owner refused"));
    if (!reply || !error.empty()) {
        err << "hwhost: " << error << "\n";
        return 1;
    }
    if (asJson) {
        out << reply->dump(2) << "\n";
        return 0;
    }
    for (const auto& item : (*reply)["items"]) {
        out << item.value("item", "") << "  " << item.value("channel", "") << "  " << item.value("status", "");
        if (item.contains("state")) out << "  " << item["state"].get<std::string>();
        // An item with an age also has a value and a unit, since statusJson writes the three under
        // the same condition; that is why they are read here without a test.
        if (item.contains("age_ms"))
            out << "  " << item["value"].get<double>() << " " << item.value("unit", "") << "  "
                << item["age_ms"].get<long long>() << " ms old";
        else if (item.contains("value"))
            out << "  level " << item["value"].get<double>();
        if (item.contains("problem")) out << "  " << item["problem"].get<std::string>();
        out << "\n";
    }
    return 0;
}

} // namespace hwhost
