// Settings values as a hand edit or another program may leave them: any type, any length, any bytes.
// The accessors must read them into their fixed buffers without running past them and keep a
// terminated text.
#include "hwctl/registry.h"

#include "platform/testing/temp_machine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Plants arbitrary values in a settings store and reads them back through CZR_Registry, trapping
// when a text comes back without its terminator. LLVMFuzzerInitialize runs once and points the
// platform layer at a temporary directory. Each input is then decoded into a section, an index, a
// value type, a mode and raw bytes, which Set writes before the accessors read.
std::filesystem::path g_dir;

constexpr std::array<const char*, 14> kSections = {"WDT",  "VOLT",   "FAN",    "TEMP",   "MISC",   "NETRAS", "DIN0",
                                                   "DIN3", "MIRROR", "INVERT", "RETRY",  "SMART",  "TURNOFF", ""};
// REG_SZ stands twice so that it is drawn for two of the six positions.
constexpr std::array<DWORD, 6> kTypes = {REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD};

// Writes the bytes exactly as given, with no terminator added and no check that type and length
// fit. If the key cannot be created, the accessors simply run without the value.
void Set(HKEY root, const std::string& key, const std::string& name, DWORD type, const std::vector<BYTE>& bytes) {
    HKEY h = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h,
                        &disposition) != ERROR_SUCCESS)
        return;
    RegSetValueExA(h, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(h);
}

} // namespace

// A machine of the fuzzer's own for its whole run, removed at its end.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static platform::testing::TempMachine machine;
    g_dir = machine.dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const char* section = kSections[in.ConsumeIntegralInRange<std::size_t>(0, kSections.size() - 1)];
    const int index = in.ConsumeIntegralInRange<int>(0, 24);
    const DWORD type = kTypes[in.ConsumeIntegralInRange<std::size_t>(0, kTypes.size() - 1)];
    const int what = in.ConsumeIntegralInRange<int>(0, 2);
    // Up to 600 bytes, well beyond the 256 of m_szValue, so that over-long values occur too.
    std::vector<BYTE> bytes = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(0, 600));

    CZR_Registry reg(section);
    reg.SetRegAccessKey(section, index);
    if (what == 1) reg.m_strValueName = in.ConsumeBool() ? "Item" : "Time";
    if (what == 2) {
        // The disk spin-down record: the scheme's name and its policy record, both as found.
        std::vector<BYTE> scheme = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(0, 300));
        Set(HKEY_CURRENT_USER, "Control Panel\\PowerCfg", "CurrentPowerPolicy", type, scheme);
        std::string name(scheme.begin(), scheme.end());
        // Cuts the name at its first zero byte, as a C string would end: the bytes A, B, 0, C give
        // the key name "AB".
        name = name.substr(0, std::strlen(name.c_str()));
        Set(HKEY_CURRENT_USER, "Control Panel\\PowerCfg\\PowerPolicies\\" + name, "Policies", REG_BINARY, bytes);
        unsigned long seconds = 0;
        reg.GetRegHdPowerCfg(&seconds);
        return 0;
    }
    // SetRegAccessKey has chosen the path and name by now, so the value lands where Read will
    // look.
    if (!reg.m_strValueName.empty()) Set(HKEY_LOCAL_MACHINE, reg.m_strKeyPath, reg.m_strValueName, type, bytes);

    reg.Read();
    if (strnlen(reg.m_szValue, sizeof reg.m_szValue) == sizeof reg.m_szValue) __builtin_trap();
    int flag = 0;
    reg.GetRegBuffChk(&flag);
    int value = 0;
    reg.GetRegRetryParam(section, index, &value);
    char item[CZR_TURNOFF_ITEM_SIZE];
    unsigned long time = 0;
    // The item buffer starts uninitialised and is examined only after the call has returned 0.
    if (reg.GetRegTurnoffEntry(item, &time) == 0 && strnlen(item, sizeof item) == sizeof item) __builtin_trap();
    return 0;
}
