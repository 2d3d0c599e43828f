// Accessors that select a value by its meaning, and the few that convert it or read other keys.
#include "hwctl/registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool is(const char* section, const char* name) { return section && std::strcmp(section, name) == 0; }

// A wrong section is refused with 1 without touching the store or the buffer.
constexpr int kWrongSection = 1;

} // namespace

// The section passed here only selects the name layout; the key is the one given to the
// constructor. The text lands in m_szValue and the result is the Windows error code. An index
// without a name only opens the key and leaves the buffer alone.
int CZR_Registry::ReadIndex(const char* section, int index) {
    SetRegAccessKey(section, index);
    return Read();
}

// Indexes 0 to 9 follow the action layout. A section with its own layout gives the same index
// another name: for "NETRAS", index 2 is "Fan", not "LED".
int CZR_Registry::GetRegFlag(const char* section) { return ReadIndex(section, 0); }
int CZR_Registry::GetRegEventFlag(const char* section) { return ReadIndex(section, 1); }
int CZR_Registry::GetRegLed(const char* section) { return ReadIndex(section, 2); }
int CZR_Registry::GetRegBuzzer(const char* section) { return ReadIndex(section, 3); }
int CZR_Registry::GetRegMessage(const char* section) { return ReadIndex(section, 4); }
int CZR_Registry::GetPopEdit(const char* section) { return ReadIndex(section, 5); }
int CZR_Registry::GetRegDout0(const char* section) { return ReadIndex(section, 6); }
int CZR_Registry::GetRegDout1(const char* section) { return ReadIndex(section, 7); }
int CZR_Registry::GetRegDout2(const char* section) { return ReadIndex(section, 8); }
int CZR_Registry::GetRegDout3(const char* section) { return ReadIndex(section, 9); }
int CZR_Registry::GetRegWdtReset(const char* section) { return ReadIndex(section, 12); }

// The 0 returned for the two refused sections equals ERROR_SUCCESS although nothing was read; the
// buffer keeps its earlier content.
int CZR_Registry::GetRegShutdown(const char* section) {
    // Index 10 means something else in these two sections; they have no shutdown action.
    if (is(section, "MIRROR") || is(section, "SMART")) return 0;
    return ReadIndex(section, 10);
}

// The section check matters because index numbers are shared: 11 is "Timeout" for "WDT" but
// "Logfile" for "SMART", and 10 is "Turnoff" for "MIRROR" but "Polling" for "SMART".
int CZR_Registry::GetRegTimeout(const char* section) { return is(section, "WDT") ? ReadIndex(section, 11) : kWrongSection; }
int CZR_Registry::GetRegShutForce(const char* section) { return is(section, "MISC") ? ReadIndex(section, 1) : kWrongSection; }
int CZR_Registry::GetRegTurnoff(const char* section) { return is(section, "MIRROR") ? ReadIndex(section, 10) : kWrongSection; }
int CZR_Registry::GetRegPollingTime(const char* section) { return is(section, "SMART") ? ReadIndex(section, 10) : kWrongSection; }
int CZR_Registry::GetRegLogFile(const char* section) { return is(section, "SMART") ? ReadIndex(section, 11) : kWrongSection; }

int CZR_Registry::GetRegInvertParam(const char* section, int index, int* inverted) {
    // A separate object keeps this one's key, value name and buffer unchanged. The 1 returned at
    // the end is fixed and does not tell whether the read worked.
    CZR_Registry reg(section);
    reg.SetRegAccessKey(section, index);
    // A value that cannot be read leaves the zeroed buffer, which reads as off.
    reg.Read();
    reg.GetRegBuffChk(inverted);
    return 1;
}

int CZR_Registry::GetRegRetryParam(const char* section, int index, int* value) {
    CZR_Registry reg(section);
    reg.SetRegAccessKey(section, index);
    // The fallbacks 2 and 5000 apply only when the read fails; the values that
    // CreateDefaultRegRetry stores are 180 and 1000.
    if (reg.Read() == ERROR_SUCCESS) {
        *value = std::atoi(reg.m_szValue);
    } else if (index == 20) {
        *value = 2;
    } else if (index == 21) {
        *value = 5000;
    }
    return 1;
}

int CZR_Registry::GetRegTurnoffEntry(char* item, unsigned long* time, unsigned itemSize) {
    // Both value names are set directly, without an index. The two reads share m_szValue, so the
    // item is copied out before "Time" overwrites it; if "Time" then fails, item is already
    // filled.
    m_strValueName = "Item";
    int result = Read();
    if (result != ERROR_SUCCESS) return result;
    if (itemSize > 0) {
        std::size_t n = std::strlen(m_szValue);
        // With an itemSize of 8, a text of ten characters is cut to seven plus the terminator.
        if (n > itemSize - 1) n = itemSize - 1;
        std::memcpy(item, m_szValue, n);
        item[n] = '\0';
    }
    m_strValueName = "Time";
    result = Read();
    if (result != ERROR_SUCCESS) return result;
    *time = static_cast<unsigned long>(std::atol(m_szValue));
    return 0;
}

// Follows the current user's active power scheme: its text names a subkey of PowerPolicies, whose
// binary record holds the field. A failure at any step leaves *seconds as it was, so the caller
// should set it beforehand.
void CZR_Registry::GetRegHdPowerCfg(unsigned long* seconds) {
    // Byte offset of the disk spin-down time-out on AC power in the user power-policy record.
    constexpr DWORD kSpindownOffset = 64;
    HKEY powerCfg = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\PowerCfg", 0, KEY_READ, &powerCfg) != ERROR_SUCCESS) return;
    char scheme[256] = {};
    DWORD size = 0, type = 0;
    bool ok = RegQueryValueExA(powerCfg, "CurrentPowerPolicy", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    // One byte is held back for the terminator added below, as registry text may be stored without
    // one.
    size = sizeof scheme - 1;
    ok = ok && RegQueryValueExA(powerCfg, "CurrentPowerPolicy", nullptr, &type, reinterpret_cast<BYTE*>(scheme),
                                &size) == ERROR_SUCCESS &&
         type == REG_SZ;
    // A null handle marks a key that was not opened, so the closing code can run after any
    // failure.
    HKEY policies = nullptr, current = nullptr;
    if (ok) ok = RegOpenKeyExA(powerCfg, "PowerPolicies", 0, KEY_READ, &policies) == ERROR_SUCCESS;
    if (ok) {
        scheme[size] = '\0';
        ok = RegOpenKeyExA(policies, scheme, 0, KEY_READ, &current) == ERROR_SUCCESS;
    }
    if (ok) {
        // The field is put together low byte first: the bytes 2C 01 00 00 give 300.
        BYTE data[256];
        size = 0;
        ok = RegQueryValueExA(current, "Policies", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
             size <= sizeof data;
        size = sizeof data;
        // A record too short to hold the field is not the record looked for.
        if (ok && RegQueryValueExA(current, "Policies", nullptr, nullptr, data, &size) == ERROR_SUCCESS &&
            size >= kSpindownOffset + 4) {
            *seconds = static_cast<unsigned long>(data[kSpindownOffset]) |
                       static_cast<unsigned long>(data[kSpindownOffset + 1]) << 8 |
                       static_cast<unsigned long>(data[kSpindownOffset + 2]) << 16 |
                       static_cast<unsigned long>(data[kSpindownOffset + 3]) << 24;
        }
    }
    if (current) RegCloseKey(current);
    if (policies) RegCloseKey(policies);
    RegCloseKey(powerCfg);
}

namespace {

// A "NETRAS" number up to nMax; the default when it is missing, not a decimal number or beyond.
unsigned long ReadNetRasNumber(int nItem, unsigned long nDefault, unsigned long nMax) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", nItem);
    if (reg.Read() != ERROR_SUCCESS) return nDefault;
    char* end = nullptr;
    unsigned long n = std::strtoul(reg.m_szValue, &end, 10);
    bool number = end != reg.m_szValue && *end == '\0';
    return number && n <= nMax ? n : nDefault;
}

} // namespace

unsigned long ReadPowerInterval() {
    return ReadNetRasNumber(15, NETRAS_POWER_INTERVAL_DEFAULT, NETRAS_POWER_INTERVAL_MAX); // "PowerInterval"
}

unsigned long ReadPowerLimit() {
    return ReadNetRasNumber(16, NETRAS_POWER_LIMIT_DEFAULT, NETRAS_POWER_LIMIT_MAX); // "PowerLimit"
}
