// host-disks: this host's disks and md mirror as the system's physical drives and mirror
// controller. `discover` lists what it finds; `serve` answers the machine's device socket with them,
// the monitoring driver's requests by the simulated board (until the host serves those too).
#include "device_provider.h"
#include "discovery.h"
#include "session.h"
#include "socket_server.h"

#include "platform/machine.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

namespace {

using namespace hostdisks;

// Global because a signal handler is a plain function pointer and cannot capture the server. It is
// null until `serve` sets it.
board::SocketServer* g_server = nullptr;

// The owner takes no commands of the simulator's tools, except to end.
class OwnerControl final : public board::ControlHandler {
public:
    // Looks for the quoted word anywhere in the text, without parsing it. The call does not stop
    // anything itself; it sets the flag that shutdownRequested() reports.
    std::string handle(const std::string& text) override {
        if (text.find("\"shutdown\"") != std::string::npos) {
            shutdown_ = true;
            return R"({"ok":true})";
        }
        return R"({"ok":false,"error":"host-disks takes no commands but shutdown"})";
    }
    bool shutdownRequested() const override { return shutdown_; }

private:
    bool shutdown_ = false;
};

} // namespace

// Parses the options, builds HostDisks from them, then runs the chosen subcommand. Exit code 2
// means a malformed --drive, 1 a socket that could not be opened.
int main(int argc, char** argv) {
    CLI::App app{"host-disks: this host's disks and md RAID1 mirror as the system's physical drives\n"
                 "(\\\\.\\PhysicalDriveN, ATA SMART through SG_IO) and mirror controller. docs/linux.md explains the mapping.",
                 "host-disks"};
    app.require_subcommand(1);
    std::string machine;
    DisksConfig config;
    std::string sys = "/sys", dev = "/dev";
    std::vector<std::string> drives;
    int port = 0;
    app.add_option("--machine", machine, "machine directory (default: $SYSMON_MACHINE or the per-user machine)");
    app.add_option("--sys", sys, "sysfs root")->capture_default_str();
    app.add_option("--dev", dev, "dev root")->capture_default_str();
    app.add_option("--drive", drives, "N=DISK: physical drive N is this disk, e.g. 0=/dev/disk/by-id/wwn-0x5000c500a1b2c3d4");
    app.add_option("--mirror", config.mirror, "the md array of the mirror: md0, /dev/md/name or uuid:<uuid> (default: the only raid1 array)");
    // The leading "!" makes CLI11 store false when the flag is given, so mirrorEnabled keeps its
    // default of true without it.
    app.add_flag("!--no-mirror", config.mirrorEnabled, "present no mirror controller");
    app.add_option("--skip-limit", config.power.skipLimit, "checks in a row answered from the last reading while a disk sleeps")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--controller-port", port, "the SCSI port of the mirror controller")->capture_default_str()->check(CLI::Range(0, 15));
    auto* discoverCmd = app.add_subcommand("discover", "list the disks and md arrays and what the system would see of them");
    auto* serveCmd = app.add_subcommand("serve", "answer the machine's device socket");
    // The macro returns from main itself on a parse error or --help, so the code below sees only
    // accepted options.
    CLI11_PARSE(app, argc, argv);

    config.roots = {sys, dev};
    for (const std::string& d : drives) {
        // Splits at the first "=", so the disk name may contain more of them: "3=sdb" maps drive 3
        // to sdb. Without "=", or with a number above 255, the program stops; a repeated number
        // keeps its last disk.
        std::size_t eq = d.find('=');
        auto n = eq == std::string::npos ? std::nullopt : parseUnsigned(d.substr(0, eq));
        if (!n || *n > 255) {
            std::cerr << "host-disks: --drive wants N=DISK, not \"" << d << "\"\n";
            return 2;
        }
        config.drives[static_cast<int>(*n)] = d.substr(eq + 1);
    }
    // Needs the finished config, roots included, because the constructor already searches for the
    // mirror array.
    auto disks = std::make_shared<HostDisks>(config, makeSgIoTransport());

    if (*discoverCmd) {
        std::cout << formatDiscovery(discover(*disks));
        return 0;
    }
    if (*serveCmd) {
        if (!machine.empty()) platform::useMachine(machine);
        // The board's own disks and controller give way to the host's.
        board::Board b = board::defaultBoard();
        // These changes have to come before the Model is built from the board, or the simulated
        // devices would appear beside the host's.
        b.mirror.present = false;
        b.mirror.otherPorts.clear();
        for (auto& k : b.disks) k.present = false;
        board::Model model(b);
        OwnerControl control;
        HostDiskDevices host(disks, port);
        // Declared after model, control and host, which it uses, so it is destroyed before them.
        board::SocketServer server(model, control, &host);
        std::string error;
        if (!server.listen(platform::deviceSocketPath(), error)) {
            std::cerr << "host-disks: " << error << "\n";
            return 1;
        }
        // Set before the handlers are installed, since they use the pointer without a check.
        g_server = &server;
        std::signal(SIGTERM, [](int) { g_server->stop(); });
        std::signal(SIGINT, [](int) { g_server->stop(); });
        server.run();
        return 0;
    }
    return 0;
}
