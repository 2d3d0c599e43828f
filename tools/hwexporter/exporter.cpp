/*
 * Answers the exporter's requests from local sources or from a probe of another box. The
 * constructor sets up one Source per local reading, or none when local mode is off. scrape starts
 * them, collects their families under a common deadline and encodes the merged result; handle
 * picks the route and, for /probe, takes the target through parsing, name lookup and the filter
 * before a box is asked.
 */
#include "exporter.h"

#include "local.h"
#include "probe.h"

#include <algorithm>
#include <cmath>

namespace hwexporter {
namespace {

constexpr const char* kLanding = "<html><head><title>hwexporter</title></head><body><h1>hwexporter</h1>"
                                 "<p><a href=\"/metrics\">/metrics</a>: this box.</p>"
                                 "<p>/probe?target=host:port: a box over Remote RAS.</p></body></html>\n";

} // namespace

std::chrono::milliseconds probeBudget(std::chrono::milliseconds timeout, double scrapeTimeout) {
    // Answer half a second before Prometheus gives up on the scrape. The header is outside input:
    // only a finite positive number shortens the budget, and it is compared before any conversion.
    if (!std::isfinite(scrapeTimeout) || scrapeTimeout <= 0) return timeout;
    // A scrape timeout of 3 s gives 2500 ms. The floor of 0.1 s keeps a short one positive: 0.4 s
    // gives 100 ms, not -100. With a timeout of 5000 ms, 10 s would give 9500, so the timeout
    // stands.
    double ms = std::max(0.1, scrapeTimeout - 0.5) * 1000;
    if (ms >= static_cast<double>(timeout.count())) return timeout;
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

Exporter::Exporter(const Options& o) : options_(o) {
    if (!o.local) return;
    sources_.push_back(std::make_unique<Source>("board", o.boardMaxAge, o.budget, boardReading()));
    sources_.push_back(std::make_unique<Source>("mirror", o.boardMaxAge, o.budget, mirrorReading()));
    sources_.push_back(std::make_unique<Source>("smart", o.smartMaxAge, o.budget, smartReading()));
    sources_.push_back(std::make_unique<Source>("eventlog", o.boardMaxAge, o.budget, eventLogReading()));
}

Exporter::~Exporter() = default;

std::string Exporter::scrape() {
    // All sources are kicked before the first is waited for, and the deadline is fixed once, so
    // the waits overlap instead of adding up over the sources.
    for (auto& s : sources_)
        s->kick();
    auto deadline = Source::Clock::now() + options_.budget;
    Families all;
    for (auto& s : sources_)
        append(all, s->collect(deadline));
    return encode(all);
}

Response Exporter::handle(const Request& req) {
    if (req.path == "/") return {200, "text/html; charset=utf-8", kLanding};
    if (req.path == "/metrics") {
        if (!options_.local)
            return {404, "text/plain; charset=utf-8", "local metrics are switched off (--no-local)\n"};
        return {200, "text/plain; version=0.0.4; charset=utf-8", scrape()};
    }
    if (req.path == "/probe") {
        auto it = req.query.find("target");
        if (it == req.query.end()) return {400, "text/plain; charset=utf-8", "target parameter is missing\n"};
        auto target = parseTarget(it->second);
        if (!target)
            return {400, "text/plain; charset=utf-8",
                    "target '" + it->second + "' is not host:port with a host name or a dotted address\n"};
        auto address = resolve(*target);
        if (!address)
            return {400, "text/plain; charset=utf-8", "unknown target host '" + target->host + "'\n"};
        // The filter sees the very address that the probe then uses; a second lookup in between
        // could return a different one.
        if (!options_.probeTargets.allows(target->host, *address))
            return {403, "text/plain; charset=utf-8",
                    "target '" + it->second + "' is not among the allowed ones (--probe-allow)\n"};
        return {200, "text/plain; version=0.0.4; charset=utf-8",
                encode(probe(*address, target->port, probeBudget(options_.probeTimeout, req.scrapeTimeout)))};
    }
    return {404, "text/plain; charset=utf-8", "not found\n"};
}

} // namespace hwexporter
