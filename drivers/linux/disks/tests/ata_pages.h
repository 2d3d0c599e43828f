// Sectors of one made-up disk written from the ATA command set: IDENTIFY DEVICE with model,
// serial, firmware, WWN and the SMART feature bits; SMART data with vendor attributes and their
// thresholds. Each ends in its checksum.
#pragma once

#include "ata.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostdisks::testing {

using Sector = std::vector<std::uint8_t>;

struct VendorAttribute {
    std::uint8_t id;
    std::uint16_t flags;
    std::uint8_t value, worst;
    std::uint64_t raw;
    std::uint8_t threshold;
};

// A 1 TB disk with its vendor's attributes: read error rate, reallocated sectors, power-on
// hours, spin retries, power cycles, temperature, pending sectors, CRC errors.
inline std::vector<VendorAttribute> vendorAttributes() {
    return {{1, 0x000F, 200, 200, 0, 51},   {3, 0x0027, 178, 176, 6083, 21}, {5, 0x0033, 200, 200, 0, 140},
            {9, 0x0032, 71, 71, 21354, 0},  {10, 0x0032, 100, 100, 0, 0},    {12, 0x0032, 100, 100, 412, 0},
            {194, 0x0022, 113, 97, 0x002A0014001E, 0}, {197, 0x0032, 200, 200, 0, 0},
            {199, 0x0032, 200, 200, 3, 0}};
}

inline void setWord(Sector& s, std::size_t word, unsigned v) {
    s[2 * word] = static_cast<std::uint8_t>(v);
    s[2 * word + 1] = static_cast<std::uint8_t>(v >> 8);
}

// ATA strings: the first character of each pair in the high byte of its word, blanks to fill.
inline void setText(Sector& s, std::size_t firstWord, std::size_t words, std::string text) {
    text.resize(2 * words, ' ');
    for (std::size_t i = 0; i < words; ++i) setWord(s, firstWord + i, (unsigned(std::uint8_t(text[2 * i])) << 8) | std::uint8_t(text[2 * i + 1]));
}

inline void sealChecksum(Sector& s) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) sum = static_cast<std::uint8_t>(sum + s[i]);
    s.back() = static_cast<std::uint8_t>(-sum);
}

struct IdentifyOptions {
    std::string model = "WDC WD10EZEX-08WN4A0";
    std::string serial = "WD-WCC6Y3KA1234";
    std::string firmware = "01.01A01";
    bool smartSupported = true, smartEnabled = true;
    std::uint64_t wwn = 0x50014EE20C5D7A1Bull;
};

inline Sector identifySector(const IdentifyOptions& o = {}) {
    Sector s(kSectorSize, 0);
    setWord(s, 0, 0x0040);
    setWord(s, 1, 16383);
    setWord(s, 3, 16);
    setWord(s, 6, 63);
    setText(s, 10, 10, o.serial);
    setText(s, 23, 4, o.firmware);
    setText(s, 27, 20, o.model);
    setWord(s, 49, 0x2F00);
    setWord(s, 60, 0xFFFF);  // more than 28 bits can count
    setWord(s, 61, 0x0FFF);
    setWord(s, 82, 0x746A | (o.smartSupported ? 1 : 0));
    setWord(s, 83, 0x7F61);
    setWord(s, 84, 0x6123);
    setWord(s, 85, 0x7468 | (o.smartSupported && o.smartEnabled ? 1 : 0));
    setWord(s, 87, 0x6123 | (o.wwn ? 0x0100 : 0));
    setWord(s, 88, 0x207F);  // UDMA 0..6 supported, 5 selected
    for (std::size_t i = 0; i < 4; ++i) setWord(s, 108 + i, static_cast<unsigned>(o.wwn >> (16 * (3 - i))) & 0xFFFF);
    s[510] = 0xA5;
    sealChecksum(s);
    return s;
}

inline Sector smartDataSector(const std::vector<VendorAttribute>& attrs = vendorAttributes()) {
    Sector s(kSectorSize, 0);
    setWord(s, 0, 0x0010);
    for (std::size_t i = 0; i < attrs.size() && i < 30; ++i) {
        std::uint8_t* e = s.data() + 2 + 12 * i;
        e[0] = attrs[i].id;
        e[1] = static_cast<std::uint8_t>(attrs[i].flags);
        e[2] = static_cast<std::uint8_t>(attrs[i].flags >> 8);
        e[3] = attrs[i].value;
        e[4] = attrs[i].worst;
        for (int k = 0; k < 6; ++k) e[5 + k] = static_cast<std::uint8_t>(attrs[i].raw >> (8 * k));
    }
    s[362] = 0x84;  // off-line collection suspended by the host
    s[368] = 0x03;
    s[370] = 0x01;
    s[372] = 2;
    s[373] = 109;
    sealChecksum(s);
    return s;
}

inline Sector thresholdSector(const std::vector<VendorAttribute>& attrs = vendorAttributes()) {
    Sector s(kSectorSize, 0);
    setWord(s, 0, 0x0010);
    for (std::size_t i = 0; i < attrs.size() && i < 30; ++i) {
        s[2 + 12 * i] = attrs[i].id;
        s[3 + 12 * i] = attrs[i].threshold;
    }
    sealChecksum(s);
    return s;
}

} // namespace hostdisks::testing
