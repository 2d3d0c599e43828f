// The board's hardware on a Linux host: sensors from hwmon, digital I/O from GPIO lines, the
// error LED from the LED class, the buzzer from the PC speaker, the watchdog device. The board
// model keeps latches and counting as for the simulated board; this only reads and drives.
#pragma once

#include "channels.h"
#include "hardware.h"
#include "hwmon.h"
#include "mapping.h"
#include "sensors_conf.h"
#include "watchdog.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace hwhost {

// A value of the chip in the unit people read: volts, rpm, degrees C.
double chipToUnits(ChannelKind kind, long long raw);
long long unitsToChip(ChannelKind kind, double value);

// A limit of `item` (mV, rpm, C) that the driver's value cannot carry: what is served instead, in
// the same units; nothing when it is carried.
std::optional<double> servedInstead(int item, double value);
// "4.080 V", "700 rpm", "55 C" for a value in the item's units.
std::string itemValueText(int item, double value);

// One mapped item as people see it.
struct ItemStatus {
    int item = -1;          // the sensor's index; -1 for the digital lines, LED, buzzer and watchdog
    std::string key;        // "v12", "din0", "led", "watchdog"
    std::string name;       // "+12V", "DIN0"
    std::string channel;    // "it8728-isa-0a40/in2", "gpio_it87/DIN0", or what stood in the way of finding it
    ChannelReading reading; // status ok or missing (with the problem) for the items that are no sensor
    std::optional<double> value; // in mV, rpm or C after compute; a line's level
    std::string state;           // "on", "off", "armed", "disarmed" for the LED and the watchdog
};

class HostHardware final : public board::Hardware {
public:
    using Log = std::function<void(const std::string&)>;
    HostHardware(HostSettings settings, DriverMapping mapping, HostDevices& devices, Log log);
    ~HostHardware() override;

    // Finds every mapped channel on the host, requests the GPIO lines and sets the board's
    // setup and limits; what is not mapped is not fitted. Problems are logged, never fatal: an
    // item whose chip is absent is fitted and fails until the chip appears.
    void start(board::Model& model);

    std::uint32_t read(board::Model& model, board::Readings what) override;
    std::uint32_t setOutput(int channel, bool level) override;
    std::uint32_t armWatchdog(int seconds, int& applied) override;
    std::uint32_t stopWatchdog() override;
    std::uint32_t tone(int frequency) override;

    // Every mapped item with its channel, state, value and age, for people.
    std::vector<ItemStatus> status() const;

private:
    struct Sensor {
        int item = 0;
        SensorMapping mapping;
        std::optional<Compute> compute;  // the mapping's, else the lm-sensors configuration's
        std::string where;               // "it8728-isa-0a40/in2", or what stood in the way
        std::filesystem::path chipDir;   // the chip's attribute folder, once found
        std::string channelName;         // "in2"
        int channel = -1;                // in the reader, once the chip was found
        bool attached = false;           // the reader's channel is the chip's file
        std::pair<dev_t, ino_t> chipIdentity{}; // of chipDir when it was found
        ChannelKind kind = ChannelKind::Voltage;
        std::int64_t resolvedAt = -1;
        ChannelStatus lastStatus = ChannelStatus::Unread;
        std::string limitsSaid; // what the log said of its limits, said again only when it changes
    };
    // Looks for the sensor's chip and channel (at most every few seconds unless `now`) and takes
    // its limits.
    void resolve(board::Model& model, Sensor& s, bool now = false);
    void setLimits(board::Model& model, Sensor& s);
    double toItemUnits(const Sensor& s, long long raw) const;

    HostSettings settings_;
    DriverMapping mapping_;
    HostDevices& devices_;
    Log log_;
    SensorsConfig sensorsConfig_;
    ChannelReader reader_;
    std::vector<Sensor> sensors_;
    std::map<std::string, std::string> chipHwmon_; // where each chip was last found, for the log
    std::array<std::unique_ptr<GpioLine>, 5> inputs_;
    std::array<std::unique_ptr<GpioLine>, 4> outputs_;
    std::array<std::string, 9> lineProblems_; // why din0-4, dout0-3 could not be requested
    bool ledOnNow_ = false;
    std::optional<std::filesystem::path> led_;
    int ledOn_ = 1;
    int buzzerFd_ = -1;
    std::unique_ptr<HostWatchdog> watchdog_;
};

} // namespace hwhost
