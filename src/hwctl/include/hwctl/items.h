// The monitored items by EventNo: the settings section that configures each and the name the
// windows, the popup and the records give it. One table for the library and the monitor.
#pragma once

#define CZR_EVENT_COUNT 18

// Empty for the fifth input, which has no settings of its own.
inline constexpr const char* CZR_ItemSections[CZR_EVENT_COUNT] = {
    "VOLT", "VOLT", "VOLT", "VOLT", "VOLT", "VOLT", "FAN", "FAN",    "TEMP",
    "TEMP", "DIN0", "DIN1", "DIN2", "DIN3", "",     "WDT", "MIRROR", "SMART"};

inline constexpr const char* CZR_ItemNames[CZR_EVENT_COUNT] = {
    "+3.3V", "+5.0V",          "+12V",        "-12V", "CPU",  "VIT",  "CPU",
    "Power", "System",         "CPU",         "DIN0", "DIN1", "DIN2", "DIN3",
    "DIN4",  "Watchdog Timer", "Mirror Disk", "SMART"};

// The section of an item; empty for the fifth input and for a number that names no item.
inline const char* CZR_ItemSection(int EventNo) {
    return EventNo >= 0 && EventNo < CZR_EVENT_COUNT ? CZR_ItemSections[EventNo] : "";
}
