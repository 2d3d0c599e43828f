// The owner of the host's hardware: one process per machine that answers the monitoring driver's
// requests on the machine's host socket, as the simulator answers them for the simulated board.
// Every program that opens the driver shares its latches and its watchdog.
#pragma once

#include "device_provider.h"
#include "host_devices.h"
#include "host_hardware.h"
#include "mapping.h"
#include "model.h"
#include "session.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace hwhost {

// The board a host has: the monitoring driver; the host's disks take the place of the board's.
board::Board hostBoard();

class Owner {
public:
    using Log = std::function<void(const std::string&)>;
    // Throws ConfigError for a mapping file that cannot be used.
    Owner(const ConfigFile& file, Log log);
    // For tests: the device calls go to `devices` whatever the file says.
    Owner(const ConfigFile& file, std::unique_ptr<HostDevices> devices, Log log);

    board::Model& model() { return model_; }
    const HostSettings& settings() const { return settings_; }
    HostHardware& hardware() { return *hardware_; }
    // The physical drives and the mirror controller, served from the host's disks.
    board::HostDevices& diskDevices() { return *diskDevices_; }
    // The status document of `hwhost status --json`.
    std::string statusJson();

private:
    HostSettings settings_;
    std::unique_ptr<HostDevices> devices_;
    board::Model model_;
    std::unique_ptr<HostHardware> hardware_;
    std::shared_ptr<hostdisks::HostDisks> disks_;
    std::unique_ptr<hostdisks::HostDiskDevices> diskDevices_;
};

// The owner's commands on its socket: "status" (every item with channel, value and age) and
// "shutdown", and who may act: the owner's own user, and the act-user and act-group settings.
// Stopping is for the owner's own user alone; the service manager stops it by signal.
class OwnerControl final : public board::ControlHandler {
public:
    // Throws ConfigError when act-user or act-group names nobody on this host.
    explicit OwnerControl(Owner& owner);
    // A command of the owner's own user.
    std::string handle(const std::string& text) override;
    std::string handleFrom(const std::string& text, const board::Peer& peer) override;
    bool mayAct(const board::Peer& peer) const override;
    bool shutdownRequested() const override { return shutdown_; }

private:
    Owner& owner_;
    long ownUser_;
    std::optional<long> actUser_, actGroup_;
    bool shutdown_ = false;
};

// Everything the owner reads before it serves: the mapping file and the lm-sensors configuration
// under its etc root. Throws ConfigError naming every problem, one a line; a mapping of no item
// and no disk is one unless `allowEmpty`.
void checkConfig(const ConfigFile& file, bool allowEmpty);

// The mapping file; with `allowEmpty` a missing one is an empty mapping. Throws ConfigError.
ConfigFile loadConfig(const std::filesystem::path& configFile, bool allowEmpty);

// Serves the machine's host socket until SIGINT, SIGTERM or "shutdown"; returns the exit code.
int serve(const std::filesystem::path& configFile, bool allowEmpty = false);
// Asks the machine's owner for its status and prints it (as JSON, or a line per item); the exit code.
int printStatus(std::ostream& out, std::ostream& err, bool asJson);

} // namespace hwhost
