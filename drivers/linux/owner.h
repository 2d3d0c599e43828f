// The owner of the host's hardware: one process per machine that answers the monitoring driver's
// requests on the machine's host socket, as the simulator answers them for the simulated board.
// Every program that opens the driver shares its latches and its watchdog.
#pragma once

#include "host_devices.h"
#include "host_hardware.h"
#include "mapping.h"
#include "model.h"
#include "session.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace hwhost {

// The board a host has: the monitoring driver only, until a device family adds its devices.
board::Board hostBoard();

class Owner {
public:
    using Log = std::function<void(const std::string&)>;
    // Throws ConfigError for a mapping file that cannot be used.
    Owner(const ConfigFile& file, Log log);
    // For tests: the device calls go to `devices` whatever the file says.
    Owner(const ConfigFile& file, std::unique_ptr<HostDevices> devices, Log log);

    board::Model& model() { return model_; }
    HostHardware& hardware() { return *hardware_; }
    nlohmann::json status();

private:
    HostSettings settings_;
    std::unique_ptr<HostDevices> devices_;
    board::Model model_;
    std::unique_ptr<HostHardware> hardware_;
};

// The owner's commands on its socket: "status" (every item with channel, value and age) and
// "shutdown".
class OwnerControl final : public board::ControlHandler {
public:
    explicit OwnerControl(Owner& owner) : owner_(owner) {}
    std::string handle(const std::string& text) override;
    bool shutdownRequested() const override { return shutdown_; }

private:
    Owner& owner_;
    bool shutdown_ = false;
};

// Serves the machine's host socket until SIGINT, SIGTERM or "shutdown"; returns the exit code.
int serve(const std::filesystem::path& configFile);

} // namespace hwhost
