#include "decode.h"

#include "cli/items.h"
#include "cli/units.h"

#include <cstdio>

namespace rasclient {
namespace {

enum class Quantity { None, Volts, Rpm, Celsius };

Quantity quantityOf(int area) {
    return area == 0x50   ? Quantity::Volts
           : area == 0x52 ? Quantity::Rpm
           : area == 0x54 ? Quantity::Celsius
                          : Quantity::None;
}

std::string itemName(int item) {
    return cli::itemName(item);
}

std::string bitName(unsigned bit) {
    std::string name = itemName(bitItem(bit));
    return name.empty() ? "bit " + std::to_string(bit) : name;
}

std::string hexWord(std::uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string onOff(std::uint32_t v) { return v ? "on" : "off"; }

std::string quantityText(Quantity q, int v) {
    switch (q) {
    case Quantity::Volts: return cli::volts(v);
    case Quantity::Rpm: return cli::rpm(v);
    case Quantity::Celsius: return cli::celsius(v);
    case Quantity::None: break;
    }
    return std::to_string(v);
}

const char* unitOf(Quantity q) { return q == Quantity::Volts ? "mV" : q == Quantity::Rpm ? "rpm" : "C"; }

// A word of the bits of items: names of those that are 1, or "none".
void bitWord(Element& e, std::uint16_t word) {
    for (unsigned b = 0; b < 16; ++b)
        if (word & (1u << b)) e.set.push_back(bitName(b));
    for (const std::string& n : e.set) e.text += (e.text.empty() ? "" : ", ") + n;
    if (e.text.empty()) e.text = "none";
}

// The four inputs or outputs packed into bits 0 to 3: "1=on 2=off 3=on 4=off".
void packedWord(Element& e, std::uint16_t word, const char* what) {
    for (unsigned k = 0; k < 4; ++k) {
        std::string n = std::to_string(k + 1);
        if (word & (1u << k)) e.set.push_back(std::string(what) + " " + n);
        e.text += (k ? " " : "") + n + "=" + onOff(word & (1u << k));
    }
}

void word(Element& e, int area, unsigned number) {
    auto w = static_cast<std::uint16_t>(e.raw);
    if (Quantity q = quantityOf(area); q != Quantity::None) {
        int item = wordItem(area, number);
        bool spare = area == 0x50 && number == 4; // the voltage word the monitor never fills
        e.name = spare ? "Spare" : itemName(item);
        // 0xFFFF is the server's "not monitored".
        if (w == 0xFFFF) {
            e.text = spare ? "not fitted" : "not monitored";
            return;
        }
        int v = q == Quantity::Rpm ? w : static_cast<std::int16_t>(w);
        e.value = v;
        e.unit = unitOf(q);
        e.text = quantityText(q, v);
        return;
    }
    switch (area) {
    case 0x56: e.name = "inputs"; packedWord(e, w, "input"); return;
    case 0x58: e.name = "outputs"; packedWord(e, w, "output"); return;
    case 0x5A: e.name = "LED field"; e.text = hexWord(w, 4); return;
    case 0x5C: e.name = "spare field"; e.text = hexWord(w, 4); return;
    case 0x60: e.name = "power request"; e.text = w ? hexWord(w, 4) : "none"; return;
    case 0x6A: e.name = "errors"; bitWord(e, w); return;
    case 0x6C: e.name = "enabled"; bitWord(e, w); return;
    default: e.text = hexWord(w, 4) + " (" + std::to_string(w) + ")"; return;
    }
}

void bit(Element& e, int area, unsigned b) {
    switch (area) {
    case 0x56: e.name = "input " + std::to_string(b + 1); e.text = onOff(e.raw); return;
    case 0x58: e.name = "output " + std::to_string(b + 1); e.text = onOff(e.raw); return;
    case 0x5A: e.name = "LED field"; e.text = onOff(e.raw); return;
    case 0x5C: e.name = "spare field"; e.text = onOff(e.raw); return;
    // Bits 14 and up of the error word show the enable bits 0 and up.
    case 0x6A: e.name = b < 14 ? bitName(b) + " error" : bitName(b - 14) + " enabled"; break;
    case 0x6C: e.name = bitName(b) + " enabled"; break;
    default: e.text = std::to_string(e.raw); return;
    }
    e.text = e.raw ? "yes" : "no";
}

std::string accessName(Access a) { return a == Access::Bits ? "bits" : a == Access::Words ? "words" : "dwords"; }

} // namespace

std::vector<Element> decode(const DeviceRequest& r, const DeviceReply& d) {
    std::vector<Element> out;
    unsigned step = r.access == Access::DoubleWords ? 2 : 1;
    for (std::size_t k = 0; k < d.values.size(); ++k) {
        Element e;
        e.raw = d.values[k];
        auto n = static_cast<unsigned>(k);
        if (r.access == Access::Bits) {
            unsigned w = r.word + (r.bit + n) / 16, b = (r.bit + n) % 16;
            e.address = areaName(r.area) + " " + std::to_string(w) + "." + std::to_string(b);
            if (w == 0) bit(e, r.area, b);
            else e.text = std::to_string(e.raw);
        } else {
            unsigned w = r.word + step * n;
            e.address = areaName(r.area) + " " + std::to_string(w);
            if (r.access == Access::Words) word(e, r.area, w);
            else e.text = hexWord(e.raw, 8) + " (" + std::to_string(e.raw) + ")";
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string line(const Element& e) {
    if (e.name.empty()) return e.address + ": " + e.text;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-9s %-20s %s", e.address.c_str(), e.name.c_str(), e.text.c_str());
    return buf;
}

std::string rawLine(const DeviceRequest& r, const Element& e) {
    std::string value = r.access == Access::Bits ? std::to_string(e.raw) : hexWord(e.raw, r.access == Access::Words ? 4 : 8);
    return e.address + ": " + value + " (" + std::to_string(e.raw) + ")";
}

nlohmann::json answerJson(const std::string& from, const DeviceRequest& r, const DeviceReply& d) {
    nlohmann::json j = {{"from", from}, {"result", d.code}, {"result_text", resultText(d.code)}};
    if (r.subcommand == 5 || r.subcommand == 6) {
        j["request"] = r.subcommand == 5 ? "read" : r.area == 0x60 ? "power" : "write";
        j["area"] = areaName(r.area);
        j["word"] = r.word;
        j["access"] = accessName(r.access);
        j["done"] = d.done;
    }
    if (r.subcommand != 5) return j;
    nlohmann::json values = nlohmann::json::array();
    for (const Element& e : decode(r, d)) {
        nlohmann::json v = {{"address", e.address}, {"raw", e.raw}, {"text", e.text}};
        if (!e.name.empty()) v["name"] = e.name;
        if (e.value) {
            v["value"] = *e.value;
            v["unit"] = e.unit;
        }
        if (!e.set.empty()) v["set"] = e.set;
        values.push_back(std::move(v));
    }
    j["values"] = std::move(values);
    return j;
}

} // namespace rasclient
