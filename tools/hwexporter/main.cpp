// hwexporter: the box's health for Prometheus, and any box's over Remote RAS.
#include "exporter.h"

#include "platform/machine.h"
#include "platform/service.h"

#include "cli/cli11.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

constexpr const char* kName = "hwexporter";

// A machine folder this user may not enter is said as such, with the group that may: every source
// would otherwise report down without a word of why.
bool machineReadable(const std::filesystem::path& dir) {
    // Read and search are both needed: listing the folder takes R_OK, reaching a file in it X_OK.
    // Errors other than EACCES, such as a folder that does not exist, count as readable here, so
    // only a refusal stops the start.
    if (::access(dir.c_str(), R_OK | X_OK) == 0 || errno != EACCES) return true;
    std::string why;
    struct stat st {};
    // When stat fails too, why stays empty and the message names the folder alone.
    if (::stat(dir.c_str(), &st) == 0) {
        // A group id without a name in the group database is shown as its number.
        const struct group* g = ::getgrgid(st.st_gid);
        std::string owner = g ? g->gr_name : std::to_string(st.st_gid);
        // Both group bits must be set for joining the group to help: mode 0750 gives the first
        // advice, 0700 or 0740 the second.
        why = (st.st_mode & S_IRGRP) && (st.st_mode & S_IXGRP)
                  ? " (the group '" + owner + "' may read it: add this user to that group)"
                  : " (its group '" + owner +
                        "' may not read it either: give the folder the group of its readers)";
    }
    cli::failure(kName, "permission denied: " + dir.string() + why);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "hwexporter: the readings, limits, latched errors, mirror, SMART and event-log counts of this\n"
        "box in the Prometheus text format on /metrics, and those of another box read over Remote RAS\n"
        "on /probe?target=host:port."};
    cli::prepare(app, kName);
    hwexporter::HttpOptions http;
    std::string machine, webConfig;
    bool noLocal = false;
    int smartInterval = 60, probeTimeout = 5;
    std::vector<std::string> probeAllow;
    app.add_option("--listen", http.listen,
                   "address and port to serve on: host:port (that address only) or :port")
        ->capture_default_str()
        ->check([](const std::string& v) -> std::string {
            // The last colon splits host from port, so "8080" without a colon leaves an empty port
            // and is refused, while ":8080" passes.
            auto colon = v.rfind(':');
            std::string port = colon == std::string::npos ? "" : v.substr(colon + 1);
            // At most five digits reach std::stoi, so it can neither throw nor overflow: "99999"
            // converts and then fails the 65535 limit, "100000" is refused by its length.
            bool digits = !port.empty() && port.size() <= 5 &&
                          port.find_first_not_of("0123456789") == std::string::npos;
            return digits && std::stoi(port) <= 65535
                       ? ""
                       : "'" + v + "' is not host:port or :port (port 0 to 65535)";
        });
    app.add_option("--web.config.file", webConfig,
                   "web configuration file (TLS and basic authentication, as Prometheus exporters take it)");
    app.add_option("--machine", machine,
                   "machine directory (default: $SYSMON_MACHINE or the per-user machine)");
    app.add_flag("--no-local", noLocal, "serve /probe only: this host has no board");
    app.add_option("--smart-interval", smartInterval, "seconds between two SMART readings of a disk")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    app.add_option("--probe-timeout", probeTimeout, "seconds a probe may take when Prometheus does not say")
        ->check(CLI::Range(1, 120))
        ->capture_default_str();
    app.add_option("--probe-allow", probeAllow,
                   "networks (a.b.c.d/n), addresses or host names /probe may read, comma-separated (default: "
                   "loopback only)")
        ->delimiter(',');
    if (auto code = cli::parse(app, argc, argv)) return *code;

    hwexporter::Options options;
    std::string error;
    // An empty list sets the filter to loopback only. A bad entry ends the start as a usage error,
    // before a file is read or a port opened.
    if (!options.probeTargets.set(probeAllow, error))
        return cli::usageError(kName, "--probe-allow: " + error);
    if (!webConfig.empty()) {
        auto web = hwexporter::readWebConfig(webConfig, error);
        if (!web) return cli::failure(kName, error);
        http.web = std::move(*web);
    }
    // Must come before machineDir() below, so that the folder checked is the one chosen with
    // --machine.
    if (!machine.empty()) platform::useMachine(machine);
    // With --no-local the folder is not checked, so a host without a machine folder can still
    // serve probes.
    if (!noLocal && !machineReadable(platform::machineDir())) return cli::kExitFailure;

    // A new thread inherits the signal mask of the thread that creates it, so blocking here also
    // covers the threads started later on.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before any thread starts, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    options.local = !noLocal;
    options.smartMaxAge = std::chrono::seconds(smartInterval);
    options.probeTimeout = std::chrono::seconds(probeTimeout);
    hwexporter::Exporter exporter(options);
    // The handler holds exporter by reference. The server is declared after it and so destroyed
    // first, which keeps the exporter alive for as long as the server exists.
    hwexporter::HttpServer server([&](const hwexporter::Request& r) { return exporter.handle(r); });
    if (!server.start(http, error)) return cli::failure(kName, error);
    // The port comes from the server, not from the option, as --listen also accepts port 0.
    // std::endl flushes, so the line shows at once even when the output is a pipe.
    std::cout << "hwexporter: listening on port " << server.port()
              << (http.web.certificate.empty() ? "" : " (TLS)") << std::endl;
    platform::service::ready();
    int sig = 0;
    // The main thread sleeps here until SIGTERM or SIGINT; returning from main then runs the
    // destructors, which a signal's default action would skip.
    sigwait(&signals, &sig);
    platform::service::stopping();
    return 0;
}
