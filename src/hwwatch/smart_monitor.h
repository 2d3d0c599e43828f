// The SMART monitor's tables: per-model attribute rules from the settings and what the monitor
// knows of each of the first two disks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#define SMART_RULE_ENTRIES 30
#define SMART_DISKS 2

struct SmartRuleEntry {
    BYTE bAttrID; // 0: an empty entry
    char szName[43];
    DWORD dwThresholdHigh;
    DWORD dwThresholdLow;
    int nRawFlag;
    DWORD dwRawMaskHigh;
    DWORD dwRawMaskLow;
};

struct SmartRuleRecord {
    char szModel[44];
    SmartRuleEntry entries[SMART_RULE_ENTRIES];
};

struct SmartReported {
    BYTE bAttrID; // 0: a free slot
    int nFlag;
};

struct SmartDisk {
    int nPresent;
    int nSupported;
    char szModel[41];
    SmartReported reported[SMART_RULE_ENTRIES];
};

// Copies text into a fixed field, cut to fit, always terminated.
void CopySmartText(char* to, std::size_t size, const char* from);
// Takes the text of one stored value of a rule entry ("ID", "Name", "Threshold", "RAWFlag",
// "RAWMask") into `e`; other names leave it as it is.
void ReadSmartRuleValue(SmartRuleEntry& e, const char* name, const char* text);
// A hexadecimal settings text of up to 16 digits split into its high and low 32 bits.
void SplitHex64(const char* text, DWORD* high, DWORD* low);
// Whether an attribute with this current value and raw value breaks the table rule `e`.
bool BreaksTableRule(const SmartRuleEntry& e, BYTE value, const BYTE raw[6]);
