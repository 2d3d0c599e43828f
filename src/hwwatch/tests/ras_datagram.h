// Building Remote RAS request datagrams and reading replies in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ras_test {

using Bytes = std::vector<std::uint8_t>;

// Overwrites two bytes in place, so the buffer must already reach `at + 2`; PutBE32 instead
// appends and grows it.
inline void PutLE16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutBE32(Bytes& b, unsigned v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline unsigned LE16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline unsigned LE32(const Bytes& b, std::size_t at) { return LE16(b, at) | (LE16(b, at + 2) << 16); }

// A device request payload (command 7).
inline Bytes Device(unsigned sub, unsigned area, unsigned word, unsigned bit, unsigned kind, unsigned count,
                    std::initializer_list<unsigned> data = {}, bool reply = true) {
    // The fixed part is 40 bytes, so write data starts at offset 40, low byte first.
    Bytes p(40, 0);
    p[0] = 7;
    p[3] = reply ? 1 : 0;
    PutLE16(p, 4, sub);
    // Bytes 6 to 23 get recognisable filler, 0xA6 upwards, so a test can see them echoed in the
    // reply.
    for (int i = 6; i < 24; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
    // Word 10 of area 0x40 at bit 3 gives 0x000A4003; the low half goes to offset 32, the high
    // half to 34.
    unsigned address = (word << 16) | (area << 8) | bit;
    PutLE16(p, 32, address & 0xFFFF);
    PutLE16(p, 34, address >> 16);
    p[36] = static_cast<std::uint8_t>(kind);
    p[37] = static_cast<std::uint8_t>(kind >> 8);
    PutLE16(p, 38, count);
    for (unsigned w : data) {
        p.push_back(static_cast<std::uint8_t>(w));
        p.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return p;
}

inline Bytes Find() { return {28, 'F', 'i', 'n', 'd'}; }

// A datagram around a payload; `list` in network order, present when flagsB bit 0 is set.
inline Bytes Datagram(const Bytes& payload, std::uint8_t flagsB = 0, std::initializer_list<std::uint32_t> list = {}) {
    Bytes d = {0x42, 0, flagsB, 0};
    // The length counts the payload alone; an address list is not included.
    PutBE32(d, static_cast<unsigned>(payload.size()));
    if (flagsB & 1) {
        PutBE32(d, static_cast<unsigned>(list.size()));
        // Entries go out low byte first, so 0x0A00A8C0 is sent as C0 A8 00 0A.
        for (std::uint32_t a : list)
            for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(a >> (8 * i)));
    }
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

constexpr unsigned kWords = 0x0101, kBits = 0x0100, kDWords = 0x0201;

} // namespace ras_test
