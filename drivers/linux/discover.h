// What a host offers, read from sysfs and the GPIO character devices (never requesting a line), and a
// starting mapping file for it, the way sensors-detect and pwmconfig get a user started.
#pragma once

#include "host_devices.h"
#include "hwmon.h"
#include "mapping.h"
#include "sensors_conf.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hwhost {

struct ChannelInfo {
    HwmonChannel channel;
    std::string label;                    // the lm-sensors label, else the chip's
    std::optional<double> value;          // in volts, rpm, degrees C, after compute
    std::string problem;                  // why there is no value
    std::optional<double> min, max, crit;
    bool computed = false;                // a compute of the lm-sensors configuration applies
};

struct ChipInfo {
    HwmonChip chip;
    std::vector<ChannelInfo> channels;    // without the ones the configuration ignores
};

struct WatchdogInfo {
    std::string name;                     // "watchdog0"
    std::string identity;                 // what the driver calls the device: "iTCO_wdt"
    std::string mapped; // how a mapping names it: "i6300esb", "iTCO_wdt@platform/iTCO_wdt.1.auto"
    std::string device; // its parent device
    std::optional<long long> timeout, bootstatus;
    bool nowayout = false;
};

struct Inventory {
    std::vector<ChipInfo> chips;
    std::vector<GpioChipInfo> gpio;
    std::vector<std::string> leds;
    std::vector<WatchdogInfo> watchdogs;
    bool pcSpeaker = false;
    std::vector<std::string> warnings;
};

// GPIO chips come from `devices`: the character devices under the dev root on a real host.
Inventory discover(const HostSettings& settings, HostDevices& devices);
void printInventory(std::ostream& out, const Inventory& inventory);
// A mapping file the owner accepts unchanged: every item it can place is mapped, the rest is
// commented out with the candidates.
std::string startingMapping(const Inventory& inventory, const HostSettings& settings);

} // namespace hwhost
