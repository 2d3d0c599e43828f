// The per-model SMART rule table: loaded once from "SOFTWARE\KX4810D\SMART" and its judgement.
#include "monitor_dlg.h"

#include <cstdio>
#include <cstring>

namespace {

// The values of an entry after its ID, which an entry must have.
const char* const kSmartRuleValues[] = {"Name", "Threshold", "RAWFlag", "RAWMask"};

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

} // namespace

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
    m_pSmartTable = new SmartRuleRecord[subKeys]();
    m_nSmartTableCount = static_cast<int>(subKeys);
    for (DWORD i = 0; i < subKeys; ++i) {
        char model[256] = {};
        DWORD len = sizeof model;
        if (RegEnumKeyExA(smart, i, model, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        SmartRuleRecord& rec = m_pSmartTable[i];
        // A model name too long for the record is cut; it then matches no disk's model.
        CopySmartText(rec.szModel, sizeof rec.szModel, model);
        for (int j = 0; j < SMART_RULE_ENTRIES; ++j) {
            char sub[300];
            std::snprintf(sub, sizeof sub, "%s\\%02d", model, j);
            HKEY entry = nullptr;
            if (RegOpenKeyExA(smart, sub, 0, KEY_READ, &entry) != ERROR_SUCCESS) break;
            char text[256];
            if (!ReadText(entry, "ID", text, sizeof text)) {
                RegCloseKey(entry);
                break;
            }
            SmartRuleEntry& e = rec.entries[j];
            ReadSmartRuleValue(e, "ID", text);
            for (const char* name : kSmartRuleValues)
                if (ReadText(entry, name, text, sizeof text)) ReadSmartRuleValue(e, name, text);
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
