/*
 * Turns requests into responses and gathers the local metrics. The constructor creates one source
 * per kind of local reading; `scrape` starts them all, collects their families under one deadline
 * and encodes them. `handle` routes by path: /metrics goes through `scrape`, while /probe reads
 * the named target within a time budget and does not use the local sources.
 */
#include "exporter.h"

#include "local.h"
#include "probe.h"

#include <algorithm>

namespace hwexporter {
namespace {

constexpr const char* kLanding =
    "<html><head><title>hwexporter</title></head><body><h1>hwexporter</h1>"
    "<p><a href=\"/metrics\">/metrics</a>: this box.</p>"
    "<p>/probe?target=host:port: a box over Remote RAS.</p></body></html>\n";

} // namespace

Exporter::Exporter(const Options& o) : options_(o) {
    // Without local metrics no source exists, and `handle` answers /metrics with 404.
    if (!o.local) return;
    sources_.push_back(std::make_unique<Source>("board", o.boardMaxAge, o.budget, boardReading()));
    sources_.push_back(std::make_unique<Source>("mirror", o.boardMaxAge, o.budget, mirrorReading()));
    sources_.push_back(std::make_unique<Source>("smart", o.smartMaxAge, o.budget, smartReading()));
    sources_.push_back(std::make_unique<Source>("eventlog", o.boardMaxAge, o.budget, eventLogReading()));
}

Exporter::~Exporter() = default;

std::string Exporter::scrape() {
    // All sources are kicked before the first wait, and the deadline is set once: with a budget of
    // 1000 ms the four share that second rather than getting one each.
    for (auto& s : sources_) s->kick();
    auto deadline = Source::Clock::now() + options_.budget;
    Families all;
    for (auto& s : sources_) append(all, s->collect(deadline));
    return encode(all);
}

Response Exporter::handle(const Request& req) {
    if (req.path == "/") return {200, "text/html; charset=utf-8", kLanding};
    if (req.path == "/metrics") {
        if (!options_.local) return {404, "text/plain; charset=utf-8", "local metrics are switched off (--no-local)\n"};
        return {200, "text/plain; version=0.0.4; charset=utf-8", scrape()};
    }
    if (req.path == "/probe") {
        auto it = req.query.find("target");
        if (it == req.query.end()) return {400, "text/plain; charset=utf-8", "target parameter is missing\n"};
        auto target = parseTarget(it->second);
        if (!target) return {400, "text/plain; charset=utf-8", "target '" + it->second + "' is not host:port\n"};
        // The header can only shorten the configured time: with 5000 ms configured, a scrape
        // timeout of 3 s gives 2500 ms, 10 s leaves 5000 ms, and 0.2 s is raised to 100 ms.
        auto budget = options_.probeTimeout;
        // Answer before Prometheus gives up on the scrape.
        if (req.scrapeTimeout > 0)
            budget = std::min(budget, std::chrono::milliseconds(static_cast<long>(std::max(0.1, req.scrapeTimeout - 0.5) * 1000)));
        return {200, "text/plain; version=0.0.4; charset=utf-8", encode(probe(*target, budget))};
    }
    return {404, "text/plain; charset=utf-8", "not found\n"};
}

} // namespace hwexporter
