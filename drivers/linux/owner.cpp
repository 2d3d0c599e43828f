#include "owner.h"

#include "control_client.h"
#include "disks_mapping.h"
#include "socket_server.h"

#include "platform/json.h"
#include "platform/machine.h"
#include "platform/service.h"
#include "units.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <iostream>

namespace hwhost {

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
    return systemDevices(s.dev.string());
}

} // namespace

Owner::Owner(const ConfigFile& file, Log log) : Owner(file, nullptr, std::move(log)) {}

Owner::Owner(const ConfigFile& file, std::unique_ptr<HostDevices> devices, Log log)
    : settings_(readHostSettings(file)), devices_(devices ? std::move(devices) : devicesFor(settings_)),
      model_(hostBoard()) {
    hardware_ = std::make_unique<HostHardware>(settings_, readDriverMapping(file), *devices_, log);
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

std::string OwnerControl::handle(const std::string& text) {
    nlohmann::json reply;
    auto cmd = platform::parseJsonOrDiscarded(text);
    std::string name = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string() ? cmd["cmd"].get<std::string>() : "";
    if (name == "status") {
        return owner_.statusJson();
    } else if (name == "shutdown") {
        shutdown_ = true;
        reply = {{"ok", true}};
    } else {
        reply = {{"ok", false}, {"error", "unknown command (known: status, shutdown)"}};
    }
    return reply.dump();
}

namespace {

board::SocketServer* g_server = nullptr;
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

} // namespace

int serve(const std::filesystem::path& configFile) {
    auto log = [](const std::string& line) { std::cerr << "hwhost: " << line << std::endl; };
    try {
        ConfigFile file = ConfigFile::load(configFile);
        Owner owner(file, log);
        OwnerControl control(owner);
        board::SocketServer server(owner.model(), control, &owner.diskDevices());
        std::string error;
        if (!server.listen(platform::hostSocketPath(), error)) {
            log(error);
            return 1;
        }
        // The monitor runs as a desktop user while the owner needs root for GPIO and the watchdog:
        // a configured group may reach the driver, nobody else.
        if (!owner.settings().socketGroup.empty()) {
            const std::string& name = owner.settings().socketGroup;
            group* g = ::getgrnam(name.c_str());
            std::string socket = platform::hostSocketPath().string();
            if (!g || ::chown(socket.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0 || ::chmod(socket.c_str(), 0660) != 0) {
                log("cannot give the group " + name + " access to " + socket + (g ? "" : ": no such group"));
                return 1;
            }
        }
        g_server = &server;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        log("serving " + platform::hostSocketPath().string() + " from " + configFile.string());
        platform::service::ready();
        server.run();
        platform::service::stopping();
        g_server = nullptr;
        // Leaving the scope closes the watchdog with its magic character and releases the lines.
        return 0;
    } catch (const ConfigError& e) {
        log(e.what());
        return 2;
    }
}

int printStatus(std::ostream& out, std::ostream& err, bool asJson) {
    std::string error;
    auto reply = board::sendControl(platform::hostSocketPath(), {{"cmd", "status"}}, error);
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
