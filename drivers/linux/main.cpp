// hwhost: the owner of a Linux host's hardware, and the commands that help people set it up.
#include "capture.h"
#include "discover.h"
#include "disks_mapping.h"
#include "owner.h"

#include "platform/machine.h"

#include "cli/cli11.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Taken by serve and check when no path is given; discover does not fall back to it and writes a
// file only where --write says.
constexpr const char* kDefaultConfig = "/etc/sysmon/hwhost.conf";

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"hwhost: serves the monitoring driver from this host's hardware"};
    cli::prepare(app, "hwhost");
    // Exactly one subcommand must be given, so one of the branches after parsing matches and the
    // last return is only a formality.
    app.require_subcommand(1);
    std::string machine;
    app.add_option("--machine", machine, "the machine folder (default: SYSMON_MACHINE or the per-user one)");
    // The defaults are set before the options are declared, because capture_default_str copies the
    // variable's value into the help text at that moment. Serve and check share both variables,
    // which cannot clash since only one of them runs.
    std::string config = kDefaultConfig;
    bool allowEmpty = false;

    auto* serveCmd = app.add_subcommand("serve", "own the hardware and answer the driver's requests");
    serveCmd->add_option("--config", config, "the mapping file")->capture_default_str();
    serveCmd->add_flag("--allow-empty", allowEmpty, "serve a mapping of nothing (or none at all) on purpose");

    auto* checkCmd = app.add_subcommand(
        "check", "read a mapping file and the lm-sensors configuration it names, and say what is wrong");
    checkCmd->add_option("CONFIG", config, "the mapping file")->capture_default_str();
    checkCmd->add_flag("--allow-empty", allowEmpty, "a mapping of nothing is no error");

    auto* statusCmd = app.add_subcommand("status", "every item of the running owner: channel, value, age");
    bool asJson = false;
    statusCmd->add_flag("--json", asJson, "the status document");

    // Only a carrier for the roots that discover is given; the other settings, the proc root among
    // them, keep their defaults.
    hwhost::HostSettings roots;
    std::string sysfs = "/sys", dev = "/dev", etc = "/etc", write;
    auto* discoverCmd = app.add_subcommand("discover", "list what this host offers and write a starting mapping");
    discoverCmd->add_option("--sysfs", sysfs, "the sysfs root")->capture_default_str();
    discoverCmd->add_option("--dev", dev, "the device root written into the mapping")->capture_default_str();
    discoverCmd->add_option("--etc", etc, "where sensors3.conf and sensors.d are")->capture_default_str();
    discoverCmd->add_option("--write", write, "write the starting mapping to this file ('-': standard output)");

    std::string into;
    auto* captureCmd = app.add_subcommand("capture", "copy the relevant sysfs (redacted) into a fixture tree");
    captureCmd->add_option("--sysfs", sysfs, "the sysfs root")->capture_default_str();
    captureCmd->add_option("DIR", into, "the fixture tree to write")->required();

    // A value here is the exit code of a run that ends at parsing, so no command may start before
    // this check.
    if (auto code = cli::parse(app, argc, argv)) return *code;
    if (!machine.empty()) platform::useMachine(machine);

    if (*serveCmd) return hwhost::serve(config, allowEmpty);
    if (*checkCmd) {
        try {
            // Both steps throw ConfigError: loading for an unreadable file or a malformed line,
            // checking for entries whose words make no sense.
            hwhost::checkConfig(hwhost::loadConfig(config, allowEmpty), allowEmpty);
        } catch (const hwhost::ConfigError& e) {
            std::cerr << e.what() << "\n";
            return cli::failure("hwhost", config + " cannot be used as it stands");
        }
        std::cout << config << ": ok\n";
        return 0;
    }
    if (*statusCmd) return hwhost::printStatus(std::cout, std::cerr, asJson);
    if (*discoverCmd) {
        roots.roots.sys = sysfs;
        roots.roots.dev = dev;
        roots.roots.etc = etc;
        // The device object is a temporary that lives until discover returns, so the inventory
        // must not keep a reference to it.
        hwhost::Inventory inv = hwhost::discover(roots, *hwhost::systemDevices(dev));
        hostdisks::DisksConfig disksConfig;
        disksConfig.roots = roots.roots;
        hostdisks::HostDisks disks(disksConfig, hostdisks::makeSgIoTransport());
        hostdisks::Discovery found = hostdisks::discover(disks);
        // With '-' standard output carries the mapping alone, so it can be redirected into a file;
        // the listing mixed into it would not parse as a mapping.
        if (write != "-") {
            hwhost::printInventory(std::cout, inv);
            std::cout << hostdisks::formatDiscovery(found);
        }
        if (write.empty()) return 0;
        std::string text = hwhost::startingMapping(inv, roots) + hwhost::startingDisksMapping(found);
        if (write == "-") {
            std::cout << text;
            return 0;
        }
        std::ofstream out(write);
        out << text;
        // Text may still sit in the stream's buffer, so a full disk may show only on the flush;
        // testing the stream before it could report success too early.
        out.flush();
        if (!out) {
            // Saved at once, because building the message may change errno.
            int error = errno;
            return cli::failure("hwhost",
                                "cannot write " + write + ": " +
                                    (error == EACCES ? "permission denied (choose a file this user may write)"
                                                     : std::strerror(error)));
        }
        std::cout << "wrote " << write << "\n";
        return 0;
    }
    if (*captureCmd) {
        std::string error;
        if (!hwhost::capture(sysfs, into, error)) {
            std::cerr << "hwhost: " << error << "\n";
            return 1;
        }
        std::cout << "captured " << sysfs << " into " << into << "\n";
        return 0;
    }
    return 0;
}
