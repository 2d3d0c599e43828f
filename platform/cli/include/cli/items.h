// The one name of each monitored item, by its EventNo (0 to 17), in every tool, label and journal:
// the system's display names, with the fans and temperatures qualified by their kind ("CPU" names
// the core voltage, the CPU fan and the CPU temperature there).
#pragma once

namespace cli {

inline constexpr int kItemCount = 18;
inline constexpr const char* kItemNames[kItemCount] = {
    "+3.3V",    "+5.0V", "+12V", "-12V", "CPU",  "VIT",  "CPU Fan",        "Power Fan",   "System Temp",
    "CPU Temp", "DIN0",  "DIN1", "DIN2", "DIN3", "DIN4", "Watchdog Timer", "Mirror Disk", "SMART"};

// The item's name; "" outside 0 to 17.
constexpr const char* itemName(int eventNo) {
    return eventNo >= 0 && eventNo < kItemCount ? kItemNames[eventNo] : "";
}

} // namespace cli
