// Fleet mode: one box read over Remote RAS (its published status words), as /probe?target= asks.
#pragma once

#include "families.h"

#include <chrono>
#include <optional>
#include <string>

namespace hwexporter {

struct Target {
    std::string host;
    int port = 0;
};
// "host:port" with a host name or dotted address and a port 1 to 65535; nothing otherwise.
std::optional<Target> parseTarget(const std::string& text);

// Reads the status areas of the box within `budget`; the families always hold sysmon_probe_success.
Families probe(const Target& target, std::chrono::milliseconds budget);

} // namespace hwexporter
