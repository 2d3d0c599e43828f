// The per-model SMART rule table: loaded once from "SOFTWARE\KX4810D\SMART" and its judgement.
#include "monitor_dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text of one value of an open key; false when it cannot be read.
bool ReadText(HKEY key, const char* name, char* text, DWORD size) {
    // One byte is held back because a registry text may be stored without a terminator. A value
    // longer than that makes the query fail, and the caller gets false.
    DWORD type = 0, len = size - 1;
    std::memset(text, 0, size);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &len) != ERROR_SUCCESS) return false;
    text[len < size ? len : size - 1] = '\0';
    return true;
}

// Keeps at most size - 1 characters and always terminates; `size` must be at least 1.
void CopyCut(char* to, size_t size, const char* from) {
    size_t n = std::strlen(from);
    if (n > size - 1) n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace

// The halves are converted separately because unsigned long has 32 bits on Windows. "123456789A"
// gives low 0x3456789A from its last eight digits and high 0x12 from the rest.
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
    // Without the raw flag the current value is judged and breaks the rule at or below the
    // threshold. It is a single byte, so a threshold with a nonzero high half lies above every
    // possible value.
    if (e.nRawFlag != 1) return e.dwThresholdHigh != 0 || value <= e.dwThresholdLow;
    // The raw value is 48 bits, lowest byte first: 10 27 00 00 00 00 reads as 0x2710, or 10000.
    DWORD rawLow = static_cast<DWORD>(raw[0]) | static_cast<DWORD>(raw[1]) << 8 | static_cast<DWORD>(raw[2]) << 16 |
                   static_cast<DWORD>(raw[3]) << 24;
    DWORD rawHigh = static_cast<DWORD>(raw[4]) | static_cast<DWORD>(raw[5]) << 8;
    // The mask's bits take no part, in the raw value and in the threshold alike.
    rawLow &= ~e.dwRawMaskLow;
    rawHigh &= ~e.dwRawMaskHigh;
    // With a low mask of 0xFFFF0000, a raw 0x00120030 counts as 0x30 and breaks a threshold of
    // 0x20.
    DWORD tLow = e.dwThresholdLow & ~e.dwRawMaskLow;
    DWORD tHigh = e.dwThresholdHigh & ~e.dwRawMaskHigh;
    // Raw rules break upwards, at or above the threshold. The low halves matter only when the high
    // ones are equal.
    if (rawHigh != tHigh) return rawHigh > tHigh;
    return rawLow >= tLow;
}

// Frees the old table first, so it can be called again, but pointers from FindSmartRules are then
// invalid. If the key is missing or has no subkeys, the table stays empty.
void CMonitorDlg::LoadSmartTable() {
    FreeSmartTable();
    HKEY smart = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\SMART", 0, KEY_READ, &smart) != ERROR_SUCCESS) return;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyA(smart, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
        subKeys == 0) {
        RegCloseKey(smart);
        return;
    }
    // The parentheses zero all records, so a model or entry skipped below reads as empty.
    m_pSmartTable = new SmartRuleRecord[subKeys]();
    m_nSmartTableCount = static_cast<int>(subKeys);
    for (DWORD i = 0; i < subKeys; ++i) {
        char model[256] = {};
        // RegEnumKeyExA overwrites the length with that of the name found, so it is set anew for
        // each key.
        DWORD len = sizeof model;
        if (RegEnumKeyExA(smart, i, model, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        SmartRuleRecord& rec = m_pSmartTable[i];
        // A model name too long for the record is cut; it then matches no disk's model.
        CopyCut(rec.szModel, sizeof rec.szModel, model);
        for (int j = 0; j < SMART_RULE_ENTRIES; ++j) {
            char sub[300];
            // Entries are subkeys "00" to "29" under the full, uncut model name. The first one
            // missing or without an "ID" ends the list, so the numbers must have no gap.
            std::snprintf(sub, sizeof sub, "%s\\%02d", model, j);
            HKEY entry = nullptr;
            if (RegOpenKeyExA(smart, sub, 0, KEY_READ, &entry) != ERROR_SUCCESS) break;
            char text[256];
            if (!ReadText(entry, "ID", text, sizeof text)) {
                RegCloseKey(entry);
                break;
            }
            SmartRuleEntry& e = rec.entries[j];
            e.bAttrID = static_cast<BYTE>(std::atoi(text) & 0xFF);
            // From here on each value is optional; one that is missing leaves its field zero.
            if (ReadText(entry, "Name", text, sizeof text)) CopyCut(e.szName, sizeof e.szName, text);
            if (ReadText(entry, "Threshold", text, sizeof text)) SplitHex64(text, &e.dwThresholdHigh, &e.dwThresholdLow);
            if (ReadText(entry, "RAWFlag", text, sizeof text)) e.nRawFlag = std::strcmp(text, "1") == 0 ? 1 : 0;
            if (ReadText(entry, "RAWMask", text, sizeof text)) SplitHex64(text, &e.dwRawMaskHigh, &e.dwRawMaskLow);
            RegCloseKey(entry);
        }
    }
    RegCloseKey(smart);
}

// Null and zero make a second call harmless and let lookups find nothing.
void CMonitorDlg::FreeSmartTable() {
    delete[] m_pSmartTable;
    m_pSmartTable = nullptr;
    m_nSmartTableCount = 0;
}

// The match is exact, case included, and the first record wins. The table keeps ownership of the
// result.
const SmartRuleRecord* CMonitorDlg::FindSmartRules(const char* model) const {
    for (int i = 0; i < m_nSmartTableCount; ++i)
        if (std::strcmp(m_pSmartTable[i].szModel, model) == 0) return &m_pSmartTable[i];
    return nullptr;
}
