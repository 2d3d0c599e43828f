// The board's raw counts and the units people read: millivolts, revolutions per minute, degrees Celsius.
// The forward direction is the conversion the monitoring software applies; the reverse picks the raw
// count whose reading comes closest, so that a value set in units reads back as near as the chip allows.
#pragma once

#include <optional>
#include <string>

namespace board {

inline constexpr int kSensorCount = 10;
enum class Quantity { Voltage, Fan, Temperature };

struct SensorInfo {
    int item;            // the item number of the event and setup bitmaps
    const char* key;     // the name in scenarios and on the command line
    const char* label;   // the name people know from the monitor
    Quantity quantity;
};

const SensorInfo& sensorInfo(int item);
// The name of an item of the event bitmap (cli/items.h: the sensor's label, "DIN0" to "DIN4",
// "Watchdog Timer", ...).
std::string eventItemName(int item);
// Accepts the key ("v12"), the label ("+12V"), a short form ("12v", "fan-cpu") or the item number.
std::optional<int> findSensor(const std::string& name);
const char* unitName(Quantity q);   // "mV", "rpm", "C"
// A reading or limit in its unit (mV, rpm, C) as every tool prints it: "+3.296 V", "4500 rpm", "+45.0 C".
std::string unitText(Quantity q, int value);

// Raw count to the reading in its unit (voltages in mV, fans in rpm, temperatures in C).
// A raw voltage or fan count of 0 reads 0, as the monitoring software shows it.
int toUnits(int item, int raw);

// The raw count that reads closest to `value` (mV, rpm or C), or nothing when the chip cannot show it.
// A fan speed of 0 gives the stalled count 65535.
std::optional<int> fromUnits(int item, double value);

// The raw count that reads closest to a measured `value`, clamped to what the chip can show: a
// real reading beyond the range gives the range's end, a fan at 0 rpm the stalled count 65535.
int nearestRaw(int item, double value);

// The valid raw range of an item's readings and limits.
int rawMin(int item);
int rawMax(int item);

} // namespace board
