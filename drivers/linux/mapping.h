// The mapping file: which host channel serves each item of the board, and where the host's
// files are. Sections, each read by its own device family:
//
//   [host]    sysfs, dev, etc and proc roots, the per-channel time budget, the device calls
//   [driver]  the monitoring driver's items: sensors, digital inputs and outputs, LED, buzzer, watchdog
//   [disks]   the physical drives and the md mirror (disks_mapping.h)
//
// A family that joins adds its section name to kSections and reads its entries with section().
#pragma once

#include "expr.h"
#include "host_devices.h"
#include "sysfs.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hwhost {

namespace fs = std::filesystem;

// A mistake in a configuration file: one line naming the file and line.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "FILE: cannot be read: why", naming what to change when permission was denied.
std::string cannotRead(const fs::path& file, int error);

inline constexpr const char* kSections[] = {"host", "driver", "disks"};

struct ConfigEntry {
    std::string key;
    std::vector<std::string> words;  // the value, split as splitWords does
    int line = 0;
};

class ConfigFile {
public:
    static ConfigFile load(const fs::path& file);
    static ConfigFile parse(const std::string& text, const std::string& fileName);

    // The entries of a section in file order; empty when the file has none.
    const std::vector<ConfigEntry>& section(const std::string& name) const;
    ConfigError error(const ConfigEntry& e, const std::string& what) const;
    const std::string& fileName() const { return fileName_; }

private:
    std::string fileName_;
    std::map<std::string, std::vector<ConfigEntry>> sections_;
};

struct HostSettings {
    Roots roots;              // the file keys sysfs, dev, etc and proc
    int budgetMs = 250;       // the longest a pass waits for one channel
    std::string devices = "system";  // or "record DIR": the recording stand-in for device calls
    std::string recordDir;
    std::string socketGroup;  // a group whose members may open the driver too; empty: the owner's user only
    // Who may act (outputs, watchdog, buzzer, latches, standby) besides the owner's own user.
    std::string actUser, actGroup;
};

struct SensorMapping {
    std::string chip;     // a stable chip name or a driver name
    std::string device;   // "platform/nct6775.656" where two chips share a name
    std::string channel;  // "in1", or a label of the chip
    std::optional<Compute> compute;
    std::optional<double> lower, upper;  // volts, rpm, degrees C; default: the chip's limits
    int line = 0;
};

struct DriverMapping {
    std::array<std::optional<SensorMapping>, 10> sensors;  // by item
    std::array<std::optional<GpioRequest>, 5> inputs;       // DIN0-DIN3 and the fifth input
    std::array<std::optional<GpioRequest>, 4> outputs;      // DOUT0-DOUT3
    std::optional<std::string> led;       // an LED class device name
    std::optional<std::string> buzzer;    // an input device path under dev
    std::optional<std::string> watchdog;  // "watchdog0"
};

HostSettings readHostSettings(const ConfigFile& file);
DriverMapping readDriverMapping(const ConfigFile& file);

// The PC speaker's input device under the dev root.
inline constexpr const char* kPcSpeaker = "input/by-path/platform-pcspkr-event-spkr";

} // namespace hwhost
