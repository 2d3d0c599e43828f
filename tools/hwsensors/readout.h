// One reading of every item of the monitoring driver, through hwdev, and its text for people.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CQMX_Ioctl;

namespace hwsensors {

enum class Kind { Voltage, Fan, Temperature, Input, Watchdog };

struct Item {
    int number = 0;          // the item (event) number
    Kind kind = Kind::Voltage;
    std::string name;
    std::optional<int> value;   // mV, rpm, C, input level, watchdog seconds left; none when the driver refused
    std::optional<int> lower;   // mV or rpm
    std::optional<int> upper;   // mV or C
    std::optional<bool> monitored;
    std::optional<bool> running; // watchdog counting down
    bool latched = false;
};

struct Readout {
    int major = 0, minor = 0;
    std::vector<Item> items;
};

// Reads everything from an open driver; false when the driver stopped answering.
bool readAll(CQMX_Ioctl& driver, Readout& out);

// "+3.3V         +3.296 V   (low = +2.976 V, high = +3.632 V)   monitored"
std::string format(const Readout& r);

} // namespace hwsensors
