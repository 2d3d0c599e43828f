// The settings store's access object: one section, one value at a time, through a 256-byte buffer.
#include "hwctl/registry.h"

#include <cstring>

namespace {

const char kProductKey[] = "SOFTWARE\\KX4810D\\";

// Value names by index; "" where a section names nothing.
const char* const kActionNames[] = {"Flag",    "Event", "LED",   "Buzzer", "Message", "Popedit",
                                    "DOut0",   "DOut1", "DOut2", "DOut3",  "Shutdown"};
const char* const kMiscNames[] = {"Flag", "ShutForce"};
const char* const kNetRasNames[] = {"Flag",    "Voltate", "Fan",   "Tempture",      "DIn",       "DOut",
                                    "LED",     "Reset",   "Err",   "Interface",     "Port",      "Filter",
                                    "Server1", "Server2", "NoLog", "PowerInterval", "PowerLimit"};
const char* const kInvertNames[] = {"Dout0", "Dout1", "Dout2", "Dout3"};

template <std::size_t N> const char* pick(const char* const (&names)[N], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : "";
}

// The action layout with the changes of the three sections that extend it.
const char* actionName(const char* section, int index) {
    if (index >= 0 && index <= 9) return kActionNames[index];
    bool wdt = std::strcmp(section, "WDT") == 0;
    bool mirror = std::strcmp(section, "MIRROR") == 0;
    bool smart = std::strcmp(section, "SMART") == 0;
    switch (index) {
    case 10: return mirror ? "Turnoff" : smart ? "Polling" : "Shutdown";
    case 11: return wdt ? "Timeout" : smart ? "Logfile" : "";
    case 12: return wdt ? "Reset" : "";
    default: return "";
    }
}

const char* valueName(const char* section, int index) {
    if (std::strcmp(section, "MISC") == 0) return pick(kMiscNames, index);
    if (std::strcmp(section, "NETRAS") == 0) return pick(kNetRasNames, index);
    if (std::strcmp(section, "INVERT") == 0) return pick(kInvertNames, index);
    if (std::strcmp(section, "RETRY") == 0) return index == 20 ? "Retry" : index == 21 ? "Wait" : "";
    return actionName(section, index);
}

} // namespace

CZR_Registry::CZR_Registry(const char* section)
    : m_strKeyPath(std::string(kProductKey) + (section ? section : "")), m_hRootKey(HKEY_LOCAL_MACHINE),
      m_hKey(nullptr) {
    std::memset(m_szValue, 0, sizeof m_szValue);
}

// The buffer is cleared here too: a flag test on an object that never read must see "off", not garbage.
CZR_Registry::CZR_Registry() : m_hRootKey(HKEY_LOCAL_MACHINE), m_hKey(nullptr) {
    std::memset(m_szValue, 0, sizeof m_szValue);
}

CZR_Registry::~CZR_Registry() = default;

int CZR_Registry::Open() {
    return static_cast<int>(RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strKeyPath.c_str(), 0, KEY_READ, &m_hKey));
}

int CZR_Registry::Create() {
    DWORD disposition = 0;
    return static_cast<int>(RegCreateKeyExA(m_hRootKey, m_strKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_WRITE, nullptr, &m_hKey, &disposition));
}

void CZR_Registry::Close() {
    RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

int CZR_Registry::QueryInto(HKEY key) {
    // Read into a scratch buffer first: a failed read must leave m_szValue as it was.
    char text[sizeof m_szValue];
    DWORD size = sizeof text;
    DWORD type = 0;
    int result = static_cast<int>(
        RegQueryValueExA(key, m_strValueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size));
    // Data that fills the whole buffer leaves no room for the terminator (binary data, which is not checked).
    if (result == ERROR_SUCCESS && size >= sizeof text) result = ERROR_MORE_DATA;
    if (result == ERROR_SUCCESS) {
        std::memcpy(m_szValue, text, size);
        m_szValue[size] = '\0';
    }
    return result;
}

void CZR_Registry::KeptKey::Release() {
    if (key) RegCloseKey(key);
    key = nullptr;
}

int CZR_Registry::Read() {
    // A key kept from the last read answers as a fresh open would while it reads; any failure is
    // asked again of a fresh open (the key may have been deleted and made anew meanwhile).
    if (m_Kept.key && m_Kept.path == m_strKeyPath && !m_strValueName.empty()) {
        int result = QueryInto(m_Kept.key);
        if (result == ERROR_SUCCESS) return result;
    }
    m_Kept.Release();
    int result = Open();
    if (result != ERROR_SUCCESS) return result;
    if (!m_strValueName.empty()) result = QueryInto(m_hKey);
    // Kept open for the next read; Close() leaves m_hKey free for the other calls.
    m_Kept.key = m_hKey;
    m_Kept.path = m_strKeyPath;
    m_hKey = nullptr;
    return result;
}

int CZR_Registry::Write() {
    std::size_t length = strnlen(m_szValue, sizeof m_szValue);
    // A buffer without its terminator holds no text that could be read back.
    if (length == sizeof m_szValue) return ERROR_INVALID_PARAMETER;
    int result = Create();
    if (result != ERROR_SUCCESS) return result;
    if (!m_strValueName.empty())
        result = static_cast<int>(RegSetValueExA(m_hKey, m_strValueName.c_str(), 0, REG_SZ,
                                                 reinterpret_cast<const BYTE*>(m_szValue), static_cast<DWORD>(length)));
    Close();
    return result;
}

void CZR_Registry::SetRegAccessKey(const char* section, int index) {
    m_strValueName = valueName(section ? section : "", index);
}

void CZR_Registry::GetRegBuffChk(int* flag) { *flag = std::strcmp(m_szValue, "1") == 0 ? 1 : 0; }

void CZR_Registry::GetRegBuffChk(std::string* text) {
    if (std::strcmp(m_szValue, "0") == 0) *text = "Disable";
}

void CZR_Registry::SetRegBuffChk(int flag) { std::strcpy(m_szValue, flag == 0 ? "0" : "1"); }

LONG CheckSettingsStore() {
    DWORD subKeys = 0;
    LONG e = RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}
