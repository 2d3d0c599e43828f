#include "probe.h"

#include "client.h"
#include "local.h"
#include "protocol.h"

#include <cctype>
#include <cstdint>

namespace hwexporter {
namespace {

using Clock = std::chrono::steady_clock;
using rasclient::Access;

// Result codes of the areas: not forwarded by the box's settings, not available.
constexpr std::uint32_t kNotPermitted = 9534;

struct Element {
    std::uint32_t code = 0;
    std::uint32_t value = 0;
};

class Station {
public:
    Station(const Target& t, Clock::time_point deadline) : target_(t), deadline_(deadline), client_(false) {}
    bool ready() const { return client_.ready(); }
    bool answered() const { return answered_; }

    // Elements [first, first + count) of an area, each with its own result code: a read stops at
    // the first element in error, so the rest is asked again after it.
    std::optional<std::vector<Element>> read(const char* area, Access access, unsigned first, unsigned count) {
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
            for (std::uint32_t v : reply->values) out.push_back({0, v});
            if (reply->code != 0 && out.size() < count) out.push_back({reply->code, 0});
            else if (reply->values.empty()) return std::nullopt; // no progress: not a box we understand
        }
        return out;
    }

private:
    std::optional<rasclient::DeviceReply> exchange(const rasclient::DeviceRequest& r) {
        rasclient::Bytes datagram = rasclient::deviceDatagram(r);
        // UDP may drop a datagram: ask again every half second until the budget is spent.
        while (Clock::now() < deadline_) {
            if (!client_.send(target_.host, target_.port, datagram)) return std::nullopt;
            auto resend = std::min(deadline_, Clock::now() + std::chrono::milliseconds(500));
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(resend - Clock::now()).count();
                if (left <= 0) break;
                auto got = client_.receive(static_cast<int>(left));
                if (!got) break;
                auto parsed = rasclient::parseDeviceReply(r, got->bytes);
                if (!parsed) continue; // a late answer to an earlier request
                answered_ = true;
                return parsed;
            }
        }
        return std::nullopt;
    }

    Target target_;
    Clock::time_point deadline_;
    rasclient::Client client_;
    bool answered_ = false;
};

Labels itemLabels(int item) { return {{"item", std::to_string(item)}, {"sensor", itemName(item)}}; }

// A status word read with code 0 and 0xFFFF is a sensor the box does not monitor.
bool unmonitored(const Element& e) { return e.code == 0 && e.value == 0xFFFF; }

} // namespace

std::optional<Target> parseTarget(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || colon > 253) return std::nullopt;
    Target t;
    t.host = text.substr(0, colon);
    for (char c : t.host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return std::nullopt;
    std::string port = text.substr(colon + 1);
    if (port.size() > 5) return std::nullopt;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    t.port = std::stoi(port);
    if (t.port < 1 || t.port > 65535) return std::nullopt;
    return t;
}

Families probe(const Target& target, std::chrono::milliseconds budget) {
    auto start = Clock::now();
    Families out;
    FamilyWriter w(out);
    Station box(target, start + budget);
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
        } else ok = false;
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
                double value = area == 0x52 ? e.value : static_cast<std::int16_t>(e.value); // fans are unsigned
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
    const Digital digital[] = {{"DIN", "sysmon_digital_input", "input", "DIN", "Level of the digital input (1 active)."},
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
            if ((*v)[0].code == 0) w.gauge("sysmon_led_on", "1 while the error LED is lit.", {}, (*v)[0].value != 0);
        } else ok = false;
    }
    // The error bits the box publishes are already masked with its enable bits.
    const std::pair<const char*, const char*> words[] = {
        {"ERR", "sysmon_item_error"}, {"ERRM", "sysmon_item_enabled"}};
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
    FamilyWriter(out).gauge("sysmon_probe_success", "1 when the box answered every request of the probe.", {}, ok);
    FamilyWriter(out).gauge("sysmon_probe_duration_seconds", "How long the probe took.", {},
                            std::chrono::duration<double>(Clock::now() - start).count());
    return out;
}

} // namespace hwexporter
