/*
 * Builds the process that owns the hardware and runs it until it is told to stop. Owner joins the
 * settings, the device calls, the hardware and the board model; OwnerControl answers JSON commands
 * from that owner; serve connects both to a socket server. The hardware is set up before the
 * socket starts listening, so a mapping error ends the process before any client can connect.
 */
#include "owner.h"

#include "socket_server.h"

#include "platform/machine.h"

#include <csignal>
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

// readHostSettings lets only "system" and "record" through, so whatever is not "record" means the
// real devices.
std::unique_ptr<HostDevices> devicesFor(const HostSettings& s) {
    if (s.devices == "record") return recordingDevices(s.recordDir);
    return systemDevices(s.dev.string());
}

} // namespace

Owner::Owner(const ConfigFile& file, Log log) : Owner(file, nullptr, std::move(log)) {}

Owner::Owner(const ConfigFile& file, std::unique_ptr<HostDevices> devices, Log log)
    : settings_(readHostSettings(file)), devices_(devices ? std::move(devices) : devicesFor(settings_)),
      model_(hostBoard()) {
    // The hardware keeps working through the device calls, so devices_ is declared before
    // hardware_ and outlives it. It is started before it is attached, and the first sample comes
    // last so that it goes through the attached hardware.
    hardware_ = std::make_unique<HostHardware>(settings_, readDriverMapping(file), *devices_, log);
    hardware_->start(model_);
    model_.attach(hardware_.get());
    model_.sample();
}

nlohmann::json Owner::status() {
    // Bring the model up to date before the board is read below.
    model_.update();
    const board::Board& b = model_.board();
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 16; ++i)
        if (b.events & board::eventBit(i)) events.push_back(i);
    return {{"items", hardware_->status()},
            {"events", events},
            {"watchdog", {{"running", b.watchdog.running}, {"count", b.watchdog.count},
                          {"remaining", model_.watchdogRemaining()}, {"timeout", b.watchdog.timeout}}}};
}

std::string OwnerControl::handle(const std::string& text) {
    nlohmann::json reply;
    // Exceptions are switched off: malformed text gives a discarded value that is no object, so
    // name stays empty and the client gets the unknown command reply.
    auto cmd = nlohmann::json::parse(text, nullptr, false);
    std::string name = cmd.is_object() && cmd.contains("cmd") && cmd["cmd"].is_string() ? cmd["cmd"].get<std::string>() : "";
    if (name == "status") {
        reply = owner_.status();
        reply["ok"] = true;
    } else if (name == "shutdown") {
        // This only raises a flag, which shutdownRequested() reports, so the reply can still be
        // returned.
        shutdown_ = true;
        reply = {{"ok", true}};
    } else {
        reply = {{"ok", false}, {"error", "unknown command (known: status, shutdown)"}};
    }
    return reply.dump();
}

namespace {

// A signal handler takes no context argument, so it finds the server here. The pointer is set
// before the handlers are installed and cleared after run(), while the server still exists.
board::SocketServer* g_server = nullptr;
extern "C" void onSignal(int) {
    if (g_server) g_server->stop();
}

} // namespace

int serve(const std::filesystem::path& configFile) {
    auto log = [](const std::string& line) { std::cerr << "hwhost: " << line << std::endl; };
    try {
        // Each object refers to the one before it, so the reverse order of destruction takes the
        // server down before the owner it uses.
        ConfigFile file = ConfigFile::load(configFile);
        Owner owner(file, log);
        OwnerControl control(owner);
        board::SocketServer server(owner.model(), control);
        std::string error;
        if (!server.listen(platform::hostSocketPath(), error)) {
            log(error);
            return 1;
        }
        g_server = &server;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        log("serving " + platform::hostSocketPath().string() + " from " + configFile.string());
        server.run();
        g_server = nullptr;
        // Leaving the scope closes the watchdog with its magic character and releases the lines.
        return 0;
    } catch (const ConfigError& e) {
        log(e.what());
        return 2;
    }
}

} // namespace hwhost
