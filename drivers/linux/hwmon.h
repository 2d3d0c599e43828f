// The hwmon chips of a host as sysfs shows them, named as lm-sensors names them: driver name, bus
// and address (`it8728-isa-0a40`, `coretemp-isa-0000`, `k10temp-pci-00c3`), never hwmonN, whose
// numbers change between boots.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hwhost {

namespace fs = std::filesystem;

enum class ChannelKind { Voltage, Fan, Temperature };

struct HwmonChannel {
    std::string name;   // "in1", "fan2", "temp1"
    ChannelKind kind = ChannelKind::Voltage;
    int number = 0;
    std::string label;  // the chip's *_label, empty when it has none
};

struct HwmonChip {
    fs::path dir;        // the folder holding the attribute files
    std::string hwmon;   // "hwmon3": for people only
    std::string name;    // the driver's name file: "it8728"
    std::string id;      // the stable name: "it8728-isa-0a40"
    std::string device;  // "platform/it87.2624", "pci/0000:00:18.3"; empty for a virtual chip
    std::vector<HwmonChannel> channels;  // voltages, fans, temperatures, each by number

    const HwmonChannel* channel(const std::string& name) const;
    fs::path file(const std::string& channel, const std::string& attribute) const {
        return dir / (channel + "_" + attribute);
    }
};

// Every chip under <sysfs>/class/hwmon, ordered by stable name (then device).
std::vector<HwmonChip> scanHwmon(const fs::path& sysfsRoot);

// The lm-sensors name of a chip from its driver name, its device's subsystem and device name.
std::string chipId(const std::string& name, const std::string& subsystem, const std::string& deviceName);

// "in", "fan", "temp" and the channel number of "in1"; nothing for other names.
std::optional<std::pair<ChannelKind, int>> parseChannelName(const std::string& name);
const char* channelPrefix(ChannelKind kind);

} // namespace hwhost
