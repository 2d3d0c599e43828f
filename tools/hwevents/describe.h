// Readable texts for the event-log records of System Monitor. The installation's message file
// would carry these; the viewer derives them from the structure of the event identifiers.
#pragma once

#include "platform/eventlog.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace hwevents {

inline constexpr const char* kSystemSource = "System Monitor";

// The parts of an event identifier: severity (bits 31-30), customer bit (29), facility (27-16), code.
struct EventIdParts {
    unsigned severity = 0;
    bool customer = false;
    unsigned facility = 0;
    unsigned code = 0;
};
EventIdParts splitEventId(DWORD id);

struct Item {
    int number = -1;
    const char* name = "";    // the one name of every tool (cli/items.h: "+12V", "CPU Fan")
    const char* section = ""; // settings section, "" for the fifth input
};
// The monitored item with that EventNo, or none outside 0 to 17.
std::optional<Item> itemOf(int eventNo);

// An attribute record of the SMART monitor: id, flags, value, worst, 6 raw bytes, reserved byte.
struct SmartAttribute {
    unsigned id = 0, flags = 0, value = 0, worst = 0, reserved = 0;
    unsigned long long raw = 0;
};
std::optional<SmartAttribute> smartAttributeOf(const platform::EventRecord& record);

struct Description {
    std::optional<Item> item;
    // "error", "led", "buzzer", "popup", "shutdown", "dout0".."dout3", "store"; "" when unknown
    std::string action;
    std::string message; // the readable text
};
Description describe(const platform::EventRecord& record);

// One line for a person: number, time to the second, type, source, identifier, message.
std::string formatLine(const platform::EventRecord& record);
nlohmann::json toJson(const platform::EventRecord& record);

} // namespace hwevents
