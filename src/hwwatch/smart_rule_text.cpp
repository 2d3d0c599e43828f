// The texts of the SMART rule table as the monitor takes them: the settings store holds every
// value as text, and what a person typed there is parsed here alone (the fuzzer reaches it too).
#include "smart_monitor.h"

#include <cstdlib>
#include <cstring>
#include <string>

void CopySmartText(char* to, std::size_t size, const char* from) {
    std::size_t n = std::strlen(from);
    if (n > size - 1) n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void SplitHex64(const char* text, DWORD* high, DWORD* low) {
    size_t n = std::strlen(text);
    if (n <= 8) {
        *high = 0;
        *low = static_cast<DWORD>(std::strtoul(text, nullptr, 16));
        return;
    }
    *low = static_cast<DWORD>(std::strtoul(text + n - 8, nullptr, 16));
    std::string head(text, n - 8 > 8 ? 8 : n - 8);
    *high = static_cast<DWORD>(std::strtoul(head.c_str(), nullptr, 16));
}

bool BreaksTableRule(const SmartRuleEntry& e, BYTE value, const BYTE raw[6]) {
    if (e.nRawFlag != 1) return e.dwThresholdHigh != 0 || value <= e.dwThresholdLow;
    DWORD rawLow = static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 | static_cast<DWORD>(raw[2]) << 16 |
                   static_cast<DWORD>(raw[3]) << 24;
    DWORD rawHigh = static_cast<DWORD>(raw[4]) | static_cast<DWORD>(raw[5]) << 8;
    // The mask's bits take no part, in the raw value and in the threshold alike.
    rawLow &= ~e.dwRawMaskLow;
    rawHigh &= ~e.dwRawMaskHigh;
    DWORD tLow = e.dwThresholdLow & ~e.dwRawMaskLow;
    DWORD tHigh = e.dwThresholdHigh & ~e.dwRawMaskHigh;
    if (rawHigh != tHigh) return rawHigh > tHigh;
    return rawLow >= tLow;
}

void ReadSmartRuleValue(SmartRuleEntry& e, const char* name, const char* text) {
    if (std::strcmp(name, "ID") == 0) e.bAttrID = static_cast<BYTE>(std::atoi(text) & 0xFF);
    else if (std::strcmp(name, "Name") == 0) CopySmartText(e.szName, sizeof e.szName, text);
    else if (std::strcmp(name, "Threshold") == 0) SplitHex64(text, &e.dwThresholdHigh, &e.dwThresholdLow);
    else if (std::strcmp(name, "RAWFlag") == 0) e.nRawFlag = std::strcmp(text, "1") == 0 ? 1 : 0;
    else if (std::strcmp(name, "RAWMask") == 0) SplitHex64(text, &e.dwRawMaskHigh, &e.dwRawMaskLow);
}
