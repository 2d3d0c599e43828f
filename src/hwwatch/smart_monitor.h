// The SMART monitor's tables: per-model attribute rules from the settings and what the monitor
// knows of each of the first two disks.
#pragma once

#include <windows.h>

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

// A hexadecimal settings text of up to 16 digits split into its high and low 32 bits.
void SplitHex64(const char* text, DWORD* high, DWORD* low);
// Whether an attribute with this current value and raw value breaks the table rule `e`.
bool BreaksTableRule(const SmartRuleEntry& e, BYTE value, const BYTE raw[6]);
