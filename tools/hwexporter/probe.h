// Fleet mode: one box read over Remote RAS (its published status words), as /probe?target= asks.
#pragma once

#include "families.h"

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hwexporter {

struct Target {
    std::string host;
    int port = 0;
};
// "host:port" with a host name or a dotted quad and a port 1 to 65535; nothing otherwise. The other
// forms the C library reads as an address (2130706509, 0x7f00004d, 127.1, 0177.0.0.1) are refused:
// a person reading them cannot tell where they point.
std::optional<Target> parseTarget(const std::string& text);

// The targets a probe may read: networks (a.b.c.d/n), addresses and host names. Without any entry
// only loopback, so an exporter on every address is no datagram source for whoever reaches it.
class TargetFilter {
public:
    TargetFilter(); // loopback only
    // Entries as given on the command line; false with `error` naming the entry it cannot read.
    bool set(const std::vector<std::string>& entries, std::string& error);
    // Whether a target given as `host` and resolved to `address` may be probed.
    bool allows(const std::string& host, in_addr address) const;

private:
    struct Network {
        std::uint32_t address, mask; // host order
    };
    std::vector<Network> networks_;
    std::vector<std::string> names_; // lower case
};

// The target's IPv4 address (a dotted quad as it stands, a name through the resolver).
std::optional<in_addr> resolve(const Target& target);

// At most this many datagrams leave for one probe, however long its budget and whatever the box
// does (silent, refusing, answering late).
inline constexpr int kMaxProbeDatagrams = 32;

// Reads the status areas of the box at `address` within `budget`; only datagrams from that address
// and port are taken as answers. The families always hold sysmon_probe_success.
Families probe(in_addr address, int port, std::chrono::milliseconds budget);

} // namespace hwexporter
