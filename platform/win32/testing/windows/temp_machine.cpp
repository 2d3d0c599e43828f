// A test's own machine on Windows: a temporary folder, and the seams the system's DLLs are pointed
// at (imports.cpp). The platform's registry, security and power are the real ones; settings of
// machine.conf that stand for them on Linux (os.*, security.*) have no effect here.
#include "platform/testing/temp_machine.h"

#include "imports.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace platform::testing {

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
    if (!settings.empty()) writeSettings(settings);
}

TempMachine::~TempMachine() {
    if (device_) setDeviceProvider(nullptr);
    if (clock_) setClock(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TempMachine::writeSettings(const std::string& text) { std::ofstream(dir_ / kSettingsFile) << text; }

} // namespace platform::testing
