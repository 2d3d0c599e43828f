#include "describe.h"

#include "cli/items.h"

#include <cstdio>

namespace hwevents {
namespace {

// Settings sections by EventNo; the names are the one table of every tool (cli/items.h).
constexpr const char* kSections[cli::kItemCount] = {"VOLT", "VOLT", "VOLT", "VOLT", "VOLT",   "VOLT",
                                                    "FAN",  "FAN",  "TEMP", "TEMP", "DIN0",   "DIN1",
                                                    "DIN2", "DIN3", "",     "WDT",  "MIRROR", "SMART"};

// The name is the short key that goes into the JSON; the text is what a person reads in the
// message.
struct Action {
    const char* name;
    const char* text;
};
// Indexed by the high byte of the code: 0 the item itself, 1 to 8 the actions of the engine.
constexpr Action kActions[] = {
    {"error", "error detected"},        {"led", "error LED lit"},         {"buzzer", "buzzer sounded"},
    {"popup", "popup message shown"},   {"shutdown", "system shut down"}, {"dout0", "DOUT0 switched on"},
    {"dout1", "DOUT1 switched on"},     {"dout2", "DOUT2 switched on"},   {"dout3", "DOUT3 switched on"},
};

constexpr const char* kDefaultString = "System Error";

// The monitor's record of a settings store it cannot use; its own text says what is wrong.
constexpr unsigned kStoreCode = 0x1000;

// The caller's text as one line: its own line breaks become "; ".
std::string oneLine(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    // The last round sets start to size + 1, which ends the loop; an empty text takes one round
    // and yields nothing. Empty lines are dropped: "a\r\n\r\nb" becomes "a; b".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (!part.empty()) out += (out.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    return out;
}

std::string hexBytes(const std::vector<BYTE>& data, std::size_t max) {
    std::string out;
    // Room for a space, two digits and the closing zero.
    char b[4];
    for (std::size_t i = 0; i < data.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", data[i]);
        out += b;
    }
    // The dots tell the reader that bytes beyond max were left out.
    if (data.size() > max) out += " ...";
    return out;
}

std::string joinedStrings(const platform::EventRecord& r) {
    std::string out;
    for (const std::string& s : r.strings) {
        std::string line = oneLine(s);
        if (!line.empty()) out += (out.empty() ? "" : ", ") + line;
    }
    return out;
}

std::string smartText(const SmartAttribute& a) {
    char text[160];
    std::snprintf(text, sizeof text, "attribute %u: flags 0x%04X, value %u, worst %u, raw %llu, reserved %u", a.id,
                  a.flags, a.value, a.worst, a.raw, a.reserved);
    return text;
}

} // namespace

// 0xC0000111 gives severity 3, no customer bit, facility 0 and code 0x111.
EventIdParts splitEventId(DWORD id) {
    return {id >> 30, ((id >> 29) & 1u) != 0, (id >> 16) & 0xFFFu, id & 0xFFFFu};
}

std::optional<Item> itemOf(int eventNo) {
    if (eventNo < 0 || eventNo >= cli::kItemCount) return std::nullopt;
    return Item{eventNo, cli::itemName(eventNo), kSections[eventNo]};
}

std::optional<SmartAttribute> smartAttributeOf(const platform::EventRecord& r) {
    // The length is the only mark of an attribute record here, so callers also check that the item
    // is 17 before they use the result.
    if (r.data.size() != 12) return std::nullopt;
    const auto& d = r.data;
    SmartAttribute a;
    a.id = d[0];
    a.flags = static_cast<unsigned>(d[1] | (d[2] << 8));
    a.value = d[3];
    a.worst = d[4];
    // The raw number is stored lowest byte first in bytes 5 to 10, so the loop starts at the
    // highest: 37 0B 00 00 00 00 becomes 0x0B37, which is 2871.
    for (int i = 5; i >= 0; --i) a.raw = (a.raw << 8) | d[5 + static_cast<std::size_t>(i)];
    a.reserved = d[11];
    return a;
}

Description describe(const platform::EventRecord& r) {
    Description out;
    EventIdParts id = splitEventId(r.eventId);
    std::string strings = joinedStrings(r);
    bool systemId = r.source == kSystemSource && id.severity == 3 && !id.customer && id.facility == 0;
    if (systemId && id.code == kStoreCode) {
        out.action = "store";
        bool ownText = !(strings.empty() || strings == kDefaultString);
        out.message = ownText ? strings : "Settings store: cannot be used";
        return out;
    }
    bool systemCode = systemId && (id.code >> 8) < std::size(kActions) && (id.code & 0xFF) <= 17;
    if (!systemCode) {
        char text[64];
        std::snprintf(text, sizeof text, "event %u", id.code);
        out.message = r.source == kSystemSource ? std::string("unknown ") + text : text;
        if (!strings.empty()) out.message += ": " + strings;
        if (!r.data.empty()) out.message += " [data: " + hexBytes(r.data, 32) + "]";
        return out;
    }
    out.item = itemOf(static_cast<int>(id.code & 0xFF));
    const Action& action = kActions[id.code >> 8];
    out.action = action.name;
    // The engine's records carry the fixed text "System Error"; the SMART monitor's carry their own.
    bool ownText = !(r.strings.empty() || (r.strings.size() == 1 && r.strings[0] == kDefaultString));
    out.message = std::string(out.item->name) + ": " + (ownText ? strings : action.text);
    auto attribute = out.item->number == 17 ? smartAttributeOf(r) : std::nullopt;
    if (attribute) out.message += " [" + smartText(*attribute) + "]";
    else if (!r.data.empty()) out.message += " [data: " + hexBytes(r.data, 32) + "]";
    return out;
}

std::string formatLine(const platform::EventRecord& r) {
    char head[160];
    // The time is cut to 19 characters, the length of a date and time to the second. The other
    // widths are minimums that align the columns.
    std::snprintf(head, sizeof head, "#%-5lld %.19s  %-11s %-16s 0x%08X  ", r.id, r.time.c_str(),
                  platform::eventTypeName(r.type).c_str(), r.source.c_str(), static_cast<unsigned>(r.eventId));
    return head + describe(r).message;
}

nlohmann::json toJson(const platform::EventRecord& r) {
    Description d = describe(r);
    EventIdParts id = splitEventId(r.eventId);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r.eventId));
    nlohmann::json j = {{"id", r.id},
                        {"time", r.time},
                        {"source", r.source},
                        {"type", platform::eventTypeName(r.type)},
                        {"category", r.category},
                        {"event_id", r.eventId},
                        {"event_id_hex", hex},
                        {"severity", id.severity},
                        {"facility", id.facility},
                        {"code", id.code},
                        {"message", d.message},
                        {"strings", r.strings},
                        {"data", hexBytes(r.data, r.data.size())},
                        {"computer", r.computer},
                        {"pid", r.pid},
                        {"program", r.program}};
    if (d.item) j["item"] = {{"number", d.item->number}, {"name", d.item->name}, {"section", d.item->section}};
    if (!d.action.empty()) j["action"] = d.action;
    if (auto a = smartAttributeOf(r); a && d.item && d.item->number == 17)
        j["smart"] = {{"attribute", a->id}, {"flags", a->flags},   {"value", a->value},
                      {"worst", a->worst},  {"raw", a->raw},       {"reserved", a->reserved}};
    return j;
}

} // namespace hwevents
