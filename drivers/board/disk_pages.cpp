/*
 * Builds the 512-byte sectors and the status register pair that a simulated disk returns. The
 * drive and the mirror controller both draw on these functions, so a disk looks the same through
 * either path. Each page starts as zeros, is filled by word or byte position and gets its checksum
 * last. The Disk is only read.
 */
#include "disk_pages.h"

#include <algorithm>
#include <string>

namespace board {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Words are stored low byte first and bits above 16 are dropped: 16383 (0x3FFF) in word 1 puts FF
// in byte 2 and 3F in byte 3.
void putWord(Bytes& page, int word, std::uint32_t v) {
    page[static_cast<std::size_t>(2 * word)] = static_cast<std::uint8_t>(v);
    page[static_cast<std::size_t>(2 * word + 1)] = static_cast<std::uint8_t>(v >> 8);
}

// ATA strings: blank-padded, the first character of each pair in the high byte of its word.
void putText(Bytes& page, int firstWord, int words, const std::string& text) {
    // Longer text is cut and shorter text padded to the exact field width. The firmware "3.06" is
    // stored as ".360" followed by four blanks.
    std::string t = text.substr(0, static_cast<std::size_t>(2 * words));
    t.resize(static_cast<std::size_t>(2 * words), ' ');
    for (int i = 0; i < words; ++i) {
        std::size_t at = static_cast<std::size_t>(2 * (firstWord + i));
        page[at] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(2 * i + 1)]);
        page[at + 1] = static_cast<std::uint8_t>(t[static_cast<std::size_t>(2 * i)]);
    }
}

// The last byte makes the sum of the sector zero, as drives do for these pages.
void checksum(Bytes& page) {
    // The last byte is left out of the sum and then set to its negative: a sum of 0x30 gives 0xD0,
    // and together they wrap to 0.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < page.size(); ++i) sum = static_cast<std::uint8_t>(sum + page[i]);
    page.back() = static_cast<std::uint8_t>(-sum);
}

} // namespace

Bytes identifyPage(const Disk& d) {
    Bytes page(kSectorSize, 0);
    putWord(page, 0, 0x0040);  // fixed disk
    putWord(page, 1, static_cast<std::uint32_t>(d.cylinders));
    putWord(page, 3, static_cast<std::uint32_t>(d.heads));
    putWord(page, 6, static_cast<std::uint32_t>(d.sectorsPerTrack));
    putText(page, 10, 10, d.serial);
    putText(page, 23, 4, d.firmware);
    putText(page, 27, 20, d.model);
    putWord(page, 47, 0x8010);  // 16 sectors per multiple transfer
    putWord(page, 49, 0x0F00);  // LBA, DMA, IORDY
    putWord(page, 53, 0x0007);
    putWord(page, 54, static_cast<std::uint32_t>(d.cylinders));
    putWord(page, 55, static_cast<std::uint32_t>(d.heads));
    putWord(page, 56, static_cast<std::uint32_t>(d.sectorsPerTrack));
    // The product needs 32 bits, so it is split over two words, low word first. The default
    // geometry gives 16383 * 16 * 63 = 16514064 (0xFBFC10): 0xFC10 in word 57 and 0x00FB in word
    // 58.
    std::uint32_t chs = static_cast<std::uint32_t>(d.cylinders * d.heads * d.sectorsPerTrack);
    putWord(page, 57, chs & 0xFFFF);
    putWord(page, 58, chs >> 16);
    putWord(page, 60, d.totalSectors & 0xFFFF);
    putWord(page, 61, d.totalSectors >> 16);
    putWord(page, 63, 0x0007);
    putWord(page, 64, 0x0003);
    putWord(page, 80, 0x007E);  // ATA-1 to ATA-6
    putWord(page, 82, 0x346B);  // SMART among the supported features
    putWord(page, 83, 0x4F01);
    putWord(page, 85, 0x3468 | (d.smartEnabled ? 0x0001 : 0));
    std::uint32_t udma = 0x003F;  // modes 0 to 5 supported
    // The high byte marks the selected mode: mode 5 gives 0x203F. With -1 no mode is marked and
    // the word stays 0x003F.
    if (d.udmaMode >= 0 && d.udmaMode <= 7) udma |= (1u << d.udmaMode) << 8;
    putWord(page, 88, udma);
    // This must be set before the checksum, which covers this byte.
    page[510] = 0xA5;  // integrity signature
    checksum(page);
    return page;
}

Bytes attributePage(const Disk& d) {
    Bytes page(kSectorSize, 0);
    putWord(page, 0, 0x0010);  // data structure revision
    // Thirty entries of 12 bytes after the 2-byte revision end at byte 361, just before the fields
    // set from byte 362 on. More entries would run into them.
    std::size_t n = std::min(d.attributes.size(), kMaxAttributes);
    for (std::size_t i = 0; i < n; ++i) {
        const Attribute& a = d.attributes[i];
        std::size_t at = 2 + 12 * i;
        page[at] = static_cast<std::uint8_t>(a.id);
        page[at + 1] = static_cast<std::uint8_t>(a.flags);
        page[at + 2] = static_cast<std::uint8_t>(a.flags >> 8);
        page[at + 3] = static_cast<std::uint8_t>(a.value);
        page[at + 4] = static_cast<std::uint8_t>(a.worst);
        // The 48-bit raw value goes low byte first: 1580 (0x062C) is stored as 2C 06 00 00 00 00.
        for (std::size_t k = 0; k < 6; ++k) page[at + 5 + k] = static_cast<std::uint8_t>(a.raw >> (8 * k));
        page[at + 11] = static_cast<std::uint8_t>(a.reserved);
    }
    page[362] = 0x82;  // off-line data collection completed
    page[364] = 0x78;  // 120 s for off-line collection
    page[367] = 0x5B;  // off-line capabilities
    page[368] = 0x03;  // SMART capabilities: saves data, autosave
    page[370] = 0x01;  // error logging supported
    page[372] = 2;     // short self-test minutes
    page[373] = 30;    // extended self-test minutes
    checksum(page);
    return page;
}

Bytes thresholdPage(const Disk& d) {
    Bytes page(kSectorSize, 0);
    putWord(page, 0, 0x0010);
    std::size_t n = std::min(d.attributes.size(), kMaxAttributes);
    // Entries sit in the same slots as on the attribute page, so entry i of one page belongs to
    // entry i of the other.
    for (std::size_t i = 0; i < n; ++i) {
        page[2 + 12 * i] = static_cast<std::uint8_t>(d.attributes[i].id);
        page[3 + 12 * i] = static_cast<std::uint8_t>(d.attributes[i].threshold);
    }
    checksum(page);
    return page;
}

bool smartExceeded(const Disk& d) {
    switch (d.status) {
    case SmartStatus::Healthy: return false;
    case SmartStatus::Exceeded: return true;
    case SmartStatus::Auto: break;
    }
    // Flag bit 0 marks a pre-failure attribute, and a threshold of 0 can't trip. Reaching the
    // threshold is enough: with a threshold of 5, a value of 5 trips and 6 does not.
    return std::any_of(d.attributes.begin(), d.attributes.end(), [](const Attribute& a) {
        return a.id != 0 && (a.flags & 0x0001) && a.threshold != 0 && a.value <= a.threshold;
    });
}

std::pair<std::uint8_t, std::uint8_t> smartStatusRegisters(const Disk& d) {
    return smartExceeded(d) ? std::pair<std::uint8_t, std::uint8_t>{0xF4, 0x2C}
                            : std::pair<std::uint8_t, std::uint8_t>{0x4F, 0xC2};
}

} // namespace board
