#include "probe.h"

#include "local.h"
#include "protocol.h"

#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace hwexporter {
namespace {

using Clock = std::chrono::steady_clock;
using rasclient::Access;

// Result codes of the areas: not forwarded by the box's settings, not available.
constexpr std::uint32_t kNotPermitted = 9534;

// One word or bit of an area. The value means something when code is 0; an element in error
// carries its code and a value of 0.
struct Element {
    std::uint32_t code = 0;
    std::uint32_t value = 0;
};

// The probe's socket, connected to the box: the kernel hands it only datagrams from the box's
// address and port, so another host cannot answer in the box's name.
class Station {
public:
    Station(in_addr address, int port, Clock::time_point start, std::chrono::milliseconds budget)
        : deadline_(start + budget),
          // Spread over the budget: about eight tries of an unanswered request, never closer than
          // half a second, as UDP may drop a datagram or the box may be busy.
          interval_(std::max<std::chrono::milliseconds>(std::chrono::milliseconds(500), budget / 8)) {
        fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr = address;
        if (fd_ && ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fd_.reset();
    }
    bool ready() const { return static_cast<bool>(fd_); }

    // Elements [first, first + count) of an area, each with its own result code: a read stops at
    // the first element in error, so the rest is asked again after it.
    std::optional<std::vector<Element>> read(const char* area, Access access, unsigned first,
                                             unsigned count) {
        std::vector<Element> out;
        while (out.size() < count) {
            rasclient::DeviceRequest r;
            r.subcommand = 5;
            r.area = *rasclient::areaCode(area);
            r.access = access;
            unsigned at = first + static_cast<unsigned>(out.size());
            (access == Access::Bits ? r.bit : r.word) = at;
            r.count = count - static_cast<unsigned>(out.size());
            auto reply = exchange(r);
            if (!reply) return std::nullopt;
            for (std::uint32_t v : reply->values)
                out.push_back({0, v});
            if (reply->code != 0 && out.size() < count)
                out.push_back({reply->code, 0});
            else if (reply->values.empty())
                return std::nullopt; // no progress: not a box we understand
        }
        return out;
    }

private:
    std::optional<rasclient::DeviceReply> exchange(const rasclient::DeviceRequest& r) {
        rasclient::Bytes datagram = rasclient::deviceDatagram(r);
        // A try needs time for its answer: none is sent in the last moments of the budget.
        constexpr auto kLeastWait = std::chrono::milliseconds(100);
        while (sent_ < kMaxProbeDatagrams && deadline_ - Clock::now() >= kLeastWait) {
            ++sent_;
            // A refusal (ICMP) of an earlier datagram may come back here; the wait below is kept.
            (void)::send(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL);
            auto resend = std::min(deadline_, Clock::now() + interval_);
            while (auto bytes = receive(resend)) {
                auto parsed = rasclient::parseDeviceReply(r, *bytes);
                if (parsed) return parsed; // else a late answer to an earlier request
            }
        }
        return std::nullopt;
    }

    // The next datagram before `until`, or nothing.
    std::optional<rasclient::Bytes> receive(Clock::time_point until) {
        for (;;) {
            auto left = until - Clock::now();
            if (left <= Clock::duration::zero()) return std::nullopt;
            // Rounded up: a wait of less than a millisecond must not turn into none.
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) continue;
            rasclient::Bytes b(2048);
            ssize_t n = ::recv(fd_.get(), b.data(), b.size(), 0);
            if (n < 0) continue; // the box's port refused an earlier datagram: wait on
            b.resize(static_cast<std::size_t>(n));
            return b;
        }
    }

    platform::UniqueFd fd_;
    Clock::time_point deadline_;
    std::chrono::milliseconds interval_;
    int sent_ = 0;
};

Labels itemLabels(int item) {
    return {{"item", std::to_string(item)}, {"sensor", itemName(item)}};
}

// A status word read with code 0 and 0xFFFF is a sensor the box does not monitor.
bool unmonitored(const Element& e) {
    return e.code == 0 && e.value == 0xFFFF;
}

} // namespace

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four decimal parts 0 to 255 without leading zeros (which inet_aton would read as octal).
std::optional<in_addr> dottedQuad(std::string_view s) {
    std::uint32_t address = 0;
    int parts = 0;
    while (parts < 4) {
        auto dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        unsigned v = 0;
        for (char c : part)
            v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 255) return std::nullopt;
        address = address << 8 | v;
        ++parts;
        if (dot == std::string_view::npos) break;
        if (parts == 4) return std::nullopt;
        s.remove_prefix(dot + 1);
    }
    if (parts != 4) return std::nullopt;
    in_addr a{};
    a.s_addr = htonl(address);
    return a;
}

// A host name of letters, digits and hyphens in labels of 1 to 63 (RFC 1123), whose last label is
// not a number: "1.2.3" or "0x7f.1" would be an address to the resolver.
bool hostName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    std::string_view last;
    for (std::size_t at = 0; at <= s.size();) {
        auto dot = std::min(s.find('.', at), s.size());
        std::string_view label = s.substr(at, dot - at);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        last = label;
        at = dot + 1;
    }
    in_addr ignored{};
    return !allDigits(last) && inet_aton(std::string(s).c_str(), &ignored) == 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::optional<Target> parseTarget(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    Target t;
    t.host = text.substr(0, colon);
    if (!dottedQuad(t.host) && !hostName(t.host)) return std::nullopt;
    std::string port = text.substr(colon + 1);
    if (!allDigits(port) || port.size() > 5) return std::nullopt;
    t.port = std::stoi(port);
    if (t.port < 1 || t.port > 65535) return std::nullopt;
    return t;
}

TargetFilter::TargetFilter() : networks_{{0x7F000000u, 0xFF000000u}} {}

bool TargetFilter::set(const std::vector<std::string>& entries, std::string& error) {
    if (entries.empty()) {
        *this = TargetFilter();
        return true;
    }
    networks_.clear();
    names_.clear();
    for (const std::string& e : entries) {
        auto slash = e.find('/');
        std::string host = e.substr(0, slash);
        if (auto a = dottedQuad(host)) {
            int bits = 32;
            if (slash != std::string::npos) {
                std::string n = e.substr(slash + 1);
                bits = allDigits(n) && n.size() <= 2 ? std::stoi(n) : -1;
            }
            if (bits < 0 || bits > 32) {
                error = "'" + e + "' is not a network (a.b.c.d/0 to 32)";
                return false;
            }
            std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
            networks_.push_back({ntohl(a->s_addr) & mask, mask});
        } else if (slash == std::string::npos && hostName(e)) {
            names_.push_back(lower(e));
        } else {
            error = "'" + e + "' is neither a network (a.b.c.d/n), an address nor a host name";
            return false;
        }
    }
    return true;
}

bool TargetFilter::allows(const std::string& host, in_addr address) const {
    std::uint32_t a = ntohl(address.s_addr);
    for (const Network& n : networks_)
        if ((a & n.mask) == n.address) return true;
    return std::find(names_.begin(), names_.end(), lower(host)) != names_.end();
}

std::optional<in_addr> resolve(const Target& target) {
    if (auto a = dottedQuad(target.host)) return a;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(target.host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
    in_addr a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return a;
}

Families probe(in_addr address, int port, std::chrono::milliseconds budget) {
    auto start = Clock::now();
    Families out;
    FamilyWriter w(out);
    Station box(address, port, start, budget);
    bool ok = box.ready();

    // Voltages: status words 0 to 6 are CPU, +3.3 V, +5 V, +12 V, a spare, -12 V and VIT.
    if (ok) {
        if (auto v = box.read("VLT", Access::Words, 0, 7)) {
            for (std::size_t k = 0; k < v->size(); ++k) {
                int item = rasclient::wordItem(0x50, static_cast<unsigned>(k));
                const Element& e = (*v)[k];
                if (item < 0 || e.code == kNotPermitted) continue;
                w.gauge("sysmon_item_monitored", "1 when the driver watches the item against its limits.",
                        itemLabels(item), !unmonitored(e));
                if (e.code == 0 && !unmonitored(e))
                    w.gauge("sysmon_voltage_volts", "Supply voltage.", itemLabels(item),
                            static_cast<std::int16_t>(e.value) / 1000.0);
            }
        } else
            ok = false;
    }
    struct Part {
        const char* area;
        const char* name;
        const char* help;
    };
    const Part parts[] = {{"FAN", "sysmon_fan_speed_rpm", "Fan speed in revolutions per minute."},
                          {"TMP", "sysmon_temperature_celsius", "Temperature."}};
    for (const Part& p : parts) {
        if (!ok) break;
        auto v = box.read(p.area, Access::Words, 0, 2);
        if (!v) {
            ok = false;
            break;
        }
        int area = *rasclient::areaCode(p.area);
        for (std::size_t k = 0; k < 2; ++k) {
            const Element& e = (*v)[k];
            if (e.code == kNotPermitted) continue;
            int item = rasclient::wordItem(area, static_cast<unsigned>(k));
            w.gauge("sysmon_item_monitored", "1 when the driver watches the item against its limits.",
                    itemLabels(item), !unmonitored(e));
            if (e.code == 0 && !unmonitored(e)) {
                double value =
                    area == 0x52 ? e.value : static_cast<std::int16_t>(e.value); // fans are unsigned
                w.gauge(p.name, p.help, itemLabels(item), value);
            }
        }
    }
    struct Digital {
        const char* area;
        const char* name;
        const char* label;
        const char* prefix;
        const char* help;
    };
    const Digital digital[] = {
        {"DIN", "sysmon_digital_input", "input", "DIN", "Level of the digital input (1 active)."},
        {"DOUT", "sysmon_digital_output", "output", "DOUT", "Level of the digital output (1 on)."}};
    for (const Digital& d : digital) {
        if (!ok) break;
        auto v = box.read(d.area, Access::Bits, 0, 4);
        if (!v) {
            ok = false;
            break;
        }
        for (std::size_t k = 0; k < 4; ++k)
            if ((*v)[k].code == 0)
                w.gauge(d.name, d.help, {{d.label, d.prefix + std::to_string(k)}}, (*v)[k].value != 0);
    }
    if (ok) {
        if (auto v = box.read("ALM", Access::Words, 0, 1)) {
            if ((*v)[0].code == 0)
                w.gauge("sysmon_led_on", "1 while the error LED is lit.", {}, (*v)[0].value != 0);
        } else
            ok = false;
    }
    // The error bits the box publishes are already masked with its enable bits.
    const std::pair<const char*, const char*> words[] = {{"ERR", "sysmon_item_error"},
                                                         {"ERRM", "sysmon_item_enabled"}};
    for (const auto& [area, name] : words) {
        if (!ok) break;
        auto v = box.read(area, Access::Words, 0, 1);
        if (!v) {
            ok = false;
            break;
        }
        if ((*v)[0].code != 0) continue;
        for (unsigned bit = 0; bit < 14; ++bit)
            if (int item = rasclient::bitItem(bit); item >= 0)
                w.gauge(name,
                        std::string(name) == "sysmon_item_error"
                            ? "1 while the item's error is latched (until the monitor's Reset)."
                            : "1 when the item's monitoring is switched on in the monitor's settings.",
                        itemLabels(item), ((*v)[0].value >> bit) & 1);
    }

    if (!ok) out.clear(); // half a box is not a box: every value or none
    FamilyWriter(out).gauge("sysmon_probe_success", "1 when the box answered every request of the probe.", {},
                            ok);
    FamilyWriter(out).gauge("sysmon_probe_duration_seconds", "How long the probe took.", {},
                            std::chrono::duration<double>(Clock::now() - start).count());
    return out;
}

} // namespace hwexporter
