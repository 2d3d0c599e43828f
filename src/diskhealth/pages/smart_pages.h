// Conversion of a disk's 512-byte SMART data, threshold and IDENTIFY pages into the SMART records.
// Header-only and internal: the operating-system path (diskhealth) and the mirror-controller path
// (hwdev) compile the same code, and neither library links the other.
#pragma once

#include "diskhealth/records.h"

#include <cstring>

namespace smart_pages {

inline constexpr DWORD kPageSize = 512;
inline constexpr DWORD kEntrySize = 12;
inline constexpr DWORD kFirstEntry = 2; // after the page's revision number

// Exchanges the two bytes of every 16-bit word in the first `length` bytes; an odd last byte stays.
inline void SwapWordBytes(char* data, unsigned short length) {
    for (unsigned i = 0; i + 1 < length; i += 2) {
        char low = data[i];
        data[i] = data[i + 1];
        data[i + 1] = low;
    }
}

inline void ConvertAttributePage(const BYTE* page, _SMARTATTRIBUTE* records) {
    for (int i = 0; i < SMART_ATTRIBUTE_COUNT; ++i) {
        const BYTE* entry = page + kFirstEntry + kEntrySize * i;
        _SMARTATTRIBUTE& r = records[i];
        r.bAttrID = entry[0];
        r.wStatusFlags = static_cast<WORD>(entry[1] | (entry[2] << 8));
        r.bAttrValue = entry[3];
        r.bWorstValue = entry[4];
        std::memcpy(r.bRawValue, entry + 5, sizeof r.bRawValue);
        r.bReserved = entry[11];
    }
}

inline void CopyThresholdPage(const BYTE* page, _SMARTATTRTHRESHOLD* records) {
    static_assert(sizeof(_SMARTATTRTHRESHOLD) == kEntrySize);
    std::memcpy(records, page + kFirstEntry, kEntrySize * SMART_ATTRIBUTE_COUNT);
}

// The text of words [first, first + size/2) with each word's bytes exchanged, copied up to its first
// zero byte; the rest of the (already zeroed) field stays zero.
inline void CopyIdentifyText(const BYTE* data, unsigned firstWord, char* field, unsigned short size) {
    char text[64];
    std::memcpy(text, data + 2 * firstWord, size);
    SwapWordBytes(text, size);
    std::size_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
}

// `info` must be zeroed by the caller (the failure paths leave it so as well).
inline void ConvertIdentifyData(const BYTE* data, _IDEVICEINFO* info) {
    auto word = [data](unsigned n) { return static_cast<WORD>(data[2 * n] | (data[2 * n + 1] << 8)); };
    info->wNumCyls = word(1);
    info->wNumHeads = word(3);
    info->wSectorsPerTrack = word(6);
    CopyIdentifyText(data, 27, info->sModelNumber, sizeof info->sModelNumber);
    CopyIdentifyText(data, 23, info->sFirmwareRev, sizeof info->sFirmwareRev);
    CopyIdentifyText(data, 10, info->sSerialNumber, sizeof info->sSerialNumber);
    info->dwTotalSectors = static_cast<DWORD>(data[120]) | (static_cast<DWORD>(data[121]) << 8) |
                           (static_cast<DWORD>(data[122]) << 16) | (static_cast<DWORD>(data[123]) << 24);
    info->bUdmaMode = data[177];
}

} // namespace smart_pages
