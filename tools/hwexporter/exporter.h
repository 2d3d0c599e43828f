// The exporter's sources and routes, without the HTTP server (the tests and the benchmark call it
// directly).
#pragma once

#include "http.h"
#include "probe.h"
#include "source.h"

#include <chrono>
#include <memory>
#include <vector>

namespace hwexporter {

struct Options {
    std::chrono::milliseconds boardMaxAge{1000};  // the monitor's own pace
    std::chrono::milliseconds smartMaxAge{60000}; // SMART data changes slowly; disks need their rest
    std::chrono::milliseconds budget{1000};       // longest wait of a scrape on one source
    std::chrono::milliseconds probeTimeout{5000}; // without a scrape timeout from Prometheus
    bool local = true;                            // serve /metrics from this box's hardware
    TargetFilter probeTargets;                    // what /probe may read (loopback by default)
};

// A probe's budget: `timeout`, or less when Prometheus says it waits less (its scrape timeout, any
// double the header carried; 0 when absent).
std::chrono::milliseconds probeBudget(std::chrono::milliseconds timeout, double scrapeTimeout);

class Exporter {
public:
    explicit Exporter(const Options& options);
    ~Exporter();
    Response handle(const Request& request);
    // The text of /metrics.
    std::string scrape();

private:
    Options options_;
    std::vector<std::unique_ptr<Source>> sources_;
};

} // namespace hwexporter
