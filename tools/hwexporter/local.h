// Local mode: the box's own board, mirror, SMART data and event log, each a reading for a Source.
#pragma once

#include "families.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace hwexporter {

// Each reading keeps its device handles from one call to the next and opens them afresh after a
// failure; it is called by one thread at a time (its source's). False when the hardware did not
// answer.
using Reading = std::function<bool(Families&)>;
Reading boardReading();
Reading mirrorReading();
Reading smartReading();
// Counts of the monitor's event-log records by code; reads only the records added since.
Reading eventLogReading();

// The rebuild progress in the data area of the controller's array status (tenths of a percent at
// offset 8) as a ratio 0..1; nothing when it reports none or more than 100 %.
std::optional<double> rebuildProgress(std::span<const std::uint8_t> arrayStatus);

// The temperature in the raw value of SMART attribute 190 or 194 as smartctl shows it: the lowest
// byte the current degrees C, and the lowest and highest the disk keeps where its layout carries
// them plausibly (lowest <= current <= highest); nothing for other attributes.
struct SmartTemperature {
    int current;
    std::optional<int> lowest, highest;
};
std::optional<SmartTemperature> smartTemperature(int id, const std::uint8_t raw[6]);

// Names of the items as labels carry them ("+12V", "CPU Fan", "DIN0", ...), by EventNo 0 to 17:
// the one table of every tool (cli/items.h).
const char* itemName(int eventNo);

} // namespace hwexporter
