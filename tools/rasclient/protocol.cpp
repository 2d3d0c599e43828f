#include "protocol.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace rasclient {

namespace {

// Low byte first. The buffer must already reach past `at` + 1, since nothing is appended.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
unsigned le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16); }
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// The length covers the payload only, highest byte first: a 40-byte payload gets 00 00 00 28 and
// makes a 48-byte datagram.
Bytes wrap(const Bytes& payload) {
    Bytes d = {0x42, 0, 0, 0};
    auto n = static_cast<std::uint32_t>(payload.size());
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(n >> s));
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

unsigned kindCode(Access a) { return a == Access::Bits ? 0x0100 : a == Access::Words ? 0x0101 : 0x0201; }

} // namespace

const std::vector<Area>& areas() {
    static const std::vector<Area> list = {{"LS", 0x40},  {"ZR", 0x48},   {"VLT", 0x50},  {"FAN", 0x52},
                                           {"TMP", 0x54}, {"DIN", 0x56},  {"DOUT", 0x58}, {"ALM", 0x5A},
                                           {"LAMP", 0x5C}, {"RST", 0x60}, {"ERR", 0x6A},  {"ERRM", 0x6C}};
    return list;
}

std::optional<int> areaCode(const std::string& s) {
    for (const Area& a : areas())
        if (strcasecmp(a.name.c_str(), s.c_str()) == 0) return a.code;
    // Base 0 lets strtol accept "0x50" and "80" alike, while a leading zero means octal. The whole
    // text must be used up, and 255 is the limit because the area takes one byte of the address.
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || v < 0 || v > 255) return std::nullopt;
    return static_cast<int>(v);
}

std::string areaName(int code) {
    for (const Area& a : areas())
        if (a.code == code) return a.name;
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", code);
    return buf;
}

int wordItem(int area, unsigned word) {
    // The CPU voltage first and the CPU temperature before the system's, as the server numbers them.
    static constexpr int kVolts[] = {4, 0, 1, 2, -1, 3, 5}, kFans[] = {6, 7}, kTemps[] = {9, 8};
    if (area == 0x50) return word < 7 ? kVolts[word] : -1;
    if (area == 0x52) return word < 2 ? kFans[word] : -1;
    if (area == 0x54) return word < 2 ? kTemps[word] : -1;
    return -1;
}

int bitItem(unsigned bit) {
    static constexpr int kBits[] = {4, 0, 1, 2, -1, 3, 5, 6, 7, 9, 8, 15, 16, 17};
    return bit < 14 ? kBits[bit] : -1;
}

std::string resultText(std::uint32_t code) {
    switch (code) {
    case 0: return "done";
    case 9509: return "unknown device area";
    case 9511: return "word or bit number out of range";
    case 9531: return "unknown subcommand";
    case 9532: return "access kind not supported by the area";
    case 9533: return "word is read-only";
    case 9534: return "not permitted";
    case 9535: return "not available or failed";
    default: return "unknown result";
    }
}

Bytes deviceDatagram(const DeviceRequest& r) {
    Bytes p(40, 0);
    p[0] = 7;
    p[3] = 1; // a reply is wanted
    put16(p, 4, static_cast<unsigned>(r.subcommand));
    // Word, area and bit share 32 bits. Word 5 of area 0x50, bit 3, gives 0x00055003, stored as 03
    // 50 05 00.
    std::uint32_t address = (r.word << 16) | (static_cast<std::uint32_t>(r.area) << 8) | (r.bit & 0x1F);
    put16(p, 32, address & 0xFFFF);
    put16(p, 34, address >> 16);
    unsigned kind = kindCode(r.access);
    p[36] = static_cast<std::uint8_t>(kind);
    p[37] = static_cast<std::uint8_t>(kind >> 8);
    put16(p, 38, r.count);
    if (r.subcommand == 6) {
        if (r.access == Access::Bits) {
            // Bits travel in whole 16-bit words, so 17 bits take 4 bytes. Bit 9 lands in byte 41
            // with mask 0x02. There must be no more values than `count`, which sets the room
            // reserved here.
            p.resize(40 + (r.count + 15) / 16 * 2, 0);
            for (std::size_t k = 0; k < r.values.size(); ++k)
                if (r.values[k]) p[40 + (k / 16) * 2 + (k % 16) / 8] |= static_cast<std::uint8_t>(1u << (k % 8));
        } else {
            for (std::uint32_t v : r.values) {
                p.push_back(static_cast<std::uint8_t>(v));
                p.push_back(static_cast<std::uint8_t>(v >> 8));
                if (r.access == Access::DoubleWords) {
                    p.push_back(static_cast<std::uint8_t>(v >> 16));
                    p.push_back(static_cast<std::uint8_t>(v >> 24));
                }
            }
        }
    }
    return wrap(p);
}

Bytes findDatagram() { return wrap({28, 'F', 'i', 'n', 'd'}); }

// The force flag sits above the action byte: a forced restart is 0x0102, a plain one 0x0002.
std::uint16_t powerCode(int action, bool force) {
    return static_cast<std::uint16_t>((force ? 0x0100 : 0) | (action & 0xFF));
}

std::optional<DeviceReply> parseDeviceReply(const DeviceRequest& r, const Bytes& b) {
    if (b.size() < 40 || b[0] != 0x62 || be32(b, 4) != b.size() - 8 || b[8] != 7) return std::nullopt;
    DeviceReply out;
    std::uint32_t blockLength = le32(b, 32);
    if (blockLength + 32 != b.size()) return std::nullopt;
    out.code = le32(b, 36);
    if (r.subcommand != 5 && r.subcommand != 6) return out;
    if (blockLength < 16) return std::nullopt;
    out.done = le16(b, 46);
    // Done beyond what was asked is no answer to this request (and would overrun a reader's table).
    if (out.done > r.count) return std::nullopt;
    if (r.subcommand == 6) return out;
    std::size_t data = 48;
    unsigned elements = r.access == Access::DoubleWords ? out.done / 2 : out.done;
    std::size_t need = r.access == Access::Bits ? (elements + 15) / 16 * 2 : r.access == Access::Words ? elements * 2u : elements * 4u;
    if (data + need > b.size()) return std::nullopt;
    for (unsigned k = 0; k < elements; ++k) {
        if (r.access == Access::Bits) out.values.push_back((le16(b, data + (k / 16) * 2) >> (k % 16)) & 1);
        else if (r.access == Access::Words) out.values.push_back(le16(b, data + 2 * k));
        else out.values.push_back(le32(b, data + 4 * k));
    }
    return out;
}

std::optional<std::string> parseFindReply(const Bytes& b) {
    // The literal is split because the hex escape would otherwise take the F as another digit.
    // Nine bytes are compared, the closing zero included, so the address occupies bytes 17 to 20.
    static const char kFound[] = "\x1C" "Find IP";
    if (b.size() != 21 || b[0] != 0x62 || be32(b, 4) != 13) return std::nullopt;
    for (int i = 0; i < 9; ++i)
        if (b[8 + static_cast<std::size_t>(i)] != static_cast<std::uint8_t>(kFound[i])) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[17], b[18], b[19], b[20]);
    return std::string(buf);
}

} // namespace rasclient
