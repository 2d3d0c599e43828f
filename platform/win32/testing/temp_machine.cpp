#include "platform/testing/temp_machine.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace platform::testing {

TempMachine::TempMachine(const std::string& settings) {
    // The machine holds Unix sockets, whose paths must stay short: a deep TMPDIR falls back to /tmp.
    fs::path base = fs::temp_directory_path();
    if (base.string().size() > 60) base = "/tmp";
    std::string pattern = (base / "sysmon-machine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary machine");
    dir_ = pattern;
    // Tests render nothing unless they ask: a developer's display must not put them on a screen.
    std::string text = settings.empty() ? MachineSettings::defaultText() : settings;
    // The caller's settings decide; the default text's "auto" does not count, being chosen by no one,
    // also where a test adds its own keys to the default text.
    std::string chosen = settings;
    const std::string defaultBackend = "ui.backend = auto\n";
    if (auto at = chosen.find(defaultBackend); at != std::string::npos) chosen.erase(at, defaultBackend.size());
    if (chosen.find("ui.backend") == std::string::npos) text += "\nui.backend = headless\n";
    // Tests talk to loopback only, whatever cards the host has.
    if (settings.find("net.addresses") == std::string::npos) text += "net.addresses = 127.0.0.1\n";
    writeSettings(text);
    useMachine(dir_);
}

TempMachine::~TempMachine() {
    if (device_) setDeviceProvider(nullptr);
    if (clock_) setClock(nullptr);
    useMachine({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TempMachine::writeSettings(const std::string& text) {
    std::ofstream(dir_ / kSettingsFile) << text;
    reloadMachineSettings();
}

} // namespace platform::testing
