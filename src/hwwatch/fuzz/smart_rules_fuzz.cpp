// The SMART rule table's texts as a person may type them into the settings: every value of an
// entry, present or not, of any content up to the store's 255 characters. The entry must come out
// whole (a terminated name, a flag of 0 or 1, hexadecimal texts read as their number) and the rule
// it makes must ignore the raw bits its mask takes out.
#include "smart_monitor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsHex(const std::string& text) {
    return !text.empty() && text.size() <= 16 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

void CheckNumber(const std::string& text, DWORD high, DWORD low) {
    if (!IsHex(text)) return;
    std::uint64_t want = std::strtoull(text.c_str(), nullptr, 16);
    if ((static_cast<std::uint64_t>(high) << 32 | low) != want) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    SmartRuleEntry e{};
    std::string threshold, mask;
    for (const char* name : {"ID", "Name", "Threshold", "RAWFlag", "RAWMask"}) {
        if (!in.ConsumeBool()) continue; // a value the store does not have
        std::string text = in.ConsumeRandomLengthString(255);
        text = text.substr(0, text.find('\0'));
        ReadSmartRuleValue(e, name, text.c_str());
        if (std::strcmp(name, "Threshold") == 0) threshold = text;
        if (std::strcmp(name, "RAWMask") == 0) mask = text;
    }
    if (::strnlen(e.szName, sizeof e.szName) == sizeof e.szName) __builtin_trap();
    if (e.nRawFlag != 0 && e.nRawFlag != 1) __builtin_trap();
    CheckNumber(threshold, e.dwThresholdHigh, e.dwThresholdLow);
    CheckNumber(mask, e.dwRawMaskHigh, e.dwRawMaskLow);

    BYTE value = in.ConsumeIntegral<BYTE>();
    BYTE raw[6], flipped[6];
    for (BYTE& b : raw) b = in.ConsumeIntegral<BYTE>();
    std::uint64_t masked = static_cast<std::uint64_t>(e.dwRawMaskHigh) << 32 | e.dwRawMaskLow;
    for (int i = 0; i < 6; ++i) flipped[i] = static_cast<BYTE>(raw[i] ^ (masked >> (8 * i)));
    bool breaks = BreaksTableRule(e, value, raw);
    if (e.nRawFlag == 1 && BreaksTableRule(e, value, flipped) != breaks) __builtin_trap();
    return 0;
}
