// A test's own machine on Windows: a temporary folder, the seams the system's DLLs are pointed at
// (imports.cpp) with empty records, and a registry of its own: HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER of the process are the platform's overrides to fresh keys under the real
// HKEY_CURRENT_USER, deleted with the machine. The
// platform's security is the real one; settings of machine.conf that stand for the platform on Linux
// (os.*, security.*) have no effect here.
#include "platform/testing/temp_machine.h"

#include "imports.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace platform::testing {
namespace {

std::string registryKeyOf(const fs::path& dir) { return "Software\\SystemMonitorTests\\" + dir.filename().string(); }

// The roots the system reads and writes, each overridden to a key of the machine under the real
// current user: the current user's own last, so that both keys are made under the real one.
const std::pair<HKEY, const char*> kRoots[] = {{HKEY_LOCAL_MACHINE, "\\machine"}, {HKEY_CURRENT_USER, "\\user"}};

} // namespace

TempMachine::TempMachine(const std::string& settings) {
    windows::installSeams();
    static std::atomic<unsigned> counter{0};
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
        fs::path candidate = base / ("sysmon-machine-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) dir_ = candidate;
    }
    if (dir_.empty()) throw std::runtime_error("cannot create a temporary machine");
    windows::clearRecords();
    for (const auto& [root, name] : kRoots) {
        HKEY key = nullptr;
        bool ok = RegCreateKeyExA(HKEY_CURRENT_USER, (registryKeyOf(dir_) + name).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS &&
                  RegOverridePredefKey(root, key) == ERROR_SUCCESS;
        if (key) RegCloseKey(key); // the override holds its own handle
        if (!ok) throw std::runtime_error("cannot give the temporary machine a registry of its own");
    }
    if (!settings.empty()) writeSettings(settings);
}

TempMachine::~TempMachine() {
    if (device_) setDeviceProvider(nullptr);
    if (clock_) setClock(nullptr);
    for (const auto& root : kRoots) RegOverridePredefKey(root.first, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, registryKeyOf(dir_).c_str());
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TempMachine::writeSettings(const std::string& text) { std::ofstream(dir_ / kSettingsFile) << text; }

} // namespace platform::testing
