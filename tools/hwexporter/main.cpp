// hwexporter: the box's health for Prometheus, and any box's over Remote RAS.
#include "exporter.h"

#include "platform/machine.h"
#include "platform/service.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    CLI::App app{"hwexporter: the readings, limits, latched errors, mirror, SMART and event-log counts of this\n"
                 "box in the Prometheus text format on /metrics, and those of another box read over Remote RAS\n"
                 "on /probe?target=host:port.",
                 "hwexporter"};
    std::string listen = ":9816", machine;
    bool noLocal = false;
    int smartInterval = 60, probeTimeout = 5;
    app.add_option("--listen", listen, "address and port to serve on, host:port or :port")->capture_default_str();
    app.add_option("--machine", machine, "machine directory (default: $SYSMON_MACHINE or the per-user machine)");
    app.add_flag("--no-local", noLocal, "serve /probe only: this host has no board");
    app.add_option("--smart-interval", smartInterval, "seconds between two SMART readings of a disk")
        ->check(CLI::Range(1, 86400))->capture_default_str();
    std::vector<std::string> probeAllow;
    app.add_option("--probe-allow", probeAllow,
                   "networks (a.b.c.d/n), addresses or host names /probe may read, comma-separated (default: "
                   "loopback only)")
        ->delimiter(',');
    app.add_option("--probe-timeout", probeTimeout, "seconds a probe may take when Prometheus does not say")
        ->check(CLI::Range(1, 120))->capture_default_str();
    app.set_version_flag("--version", std::string("hwexporter ") + SM_VERSION);
    CLI11_PARSE(app, argc, argv);
    if (!machine.empty()) platform::useMachine(machine);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before any thread starts, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    hwexporter::Options options;
    options.local = !noLocal;
    options.smartMaxAge = std::chrono::seconds(smartInterval);
    options.probeTimeout = std::chrono::seconds(probeTimeout);
    std::string error;
    if (!options.probeTargets.set(probeAllow, error)) {
        std::cerr << "hwexporter: --probe-allow: " << error << " (try 'hwexporter --help')\n";
        return 2;
    }
    hwexporter::Exporter exporter(options);
    hwexporter::HttpServer server([&](const hwexporter::Request& r) { return exporter.handle(r); });
    if (!server.start(listen, error)) {
        std::cerr << "hwexporter: " << error << "\n";
        return 1;
    }
    std::cout << "hwexporter: listening on port " << server.port() << std::endl;
    platform::service::ready();
    int sig = 0;
    sigwait(&signals, &sig);
    platform::service::stopping();
    return 0;
}
