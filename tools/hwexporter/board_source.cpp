/*
 * Turns one reading of the board's monitor into gauges, from voltages and fans to the error LED. A
 * Board keeps the driver's handle from one call to the next; its read opens it when needed,
 * fetches the items in one Readout and writes a gauge for each value that is present. The digital
 * outputs and the LED are asked for separately, after the items. boardReading wraps a Board as the
 * callable that a source runs.
 */
#include "local_common.h"

#include "readout.h"

#include <cstdio>

namespace hwexporter {
namespace {

struct Board {
    CQMX_Ioctl driver;
    bool open = false;
    ~Board() {
        if (open) driver.CloseDrvHandle();
    }
    bool read(Families& out);
};

bool Board::read(Families& out) {
    CQMX_Ioctl& d = driver;
    // An open handle is reused. Here 0 means success, while GetDOut and GetRasErrOut below report
    // it with 1.
    if (!open) open = d.GetDrvHandle() == 0;
    hwsensors::Readout r;
    if (!open || !hwsensors::readAll(d, r)) {
        // The board went away: open it afresh next time.
        if (open) d.CloseDrvHandle();
        open = false;
        return false;
    }
    FamilyWriter w(out);
    char version[32];
    // Two ints of at most 11 characters, the dot and the terminator need 24 bytes, so 32 cannot
    // truncate.
    std::snprintf(version, sizeof version, "%d.%d", r.major, r.minor);
    w.gauge("sysmon_driver_info", "The monitoring driver's version; always 1.",
            {{"chip", kChip}, {"version", version}}, 1);
    for (const hwsensors::Item& it : r.items) {
        Labels l = itemLabels(it.number);
        switch (it.kind) {
        case hwsensors::Kind::Voltage:
            // An absent value writes no sample, so it can't be mistaken for a real 0. The reading
            // is in thousandths of a volt: 12050 becomes 12.05, and the double divisor keeps the
            // fraction.
            if (it.value) w.gauge("sysmon_voltage_volts", "Supply voltage.", l, *it.value / 1000.0);
            if (it.lower)
                w.gauge("sysmon_voltage_min_volts", "Lower limit of the supply voltage.", l,
                        *it.lower / 1000.0);
            if (it.upper)
                w.gauge("sysmon_voltage_max_volts", "Upper limit of the supply voltage.", l,
                        *it.upper / 1000.0);
            break;
        case hwsensors::Kind::Fan:
            if (it.value)
                w.gauge("sysmon_fan_speed_rpm", "Fan speed in revolutions per minute.", l, *it.value);
            if (it.lower) w.gauge("sysmon_fan_speed_min_rpm", "Lower limit of the fan speed.", l, *it.lower);
            break;
        case hwsensors::Kind::Temperature:
            if (it.value) w.gauge("sysmon_temperature_celsius", "Temperature.", l, *it.value);
            if (it.upper)
                w.gauge("sysmon_temperature_max_celsius", "Upper limit of the temperature.", l, *it.upper);
            break;
        case hwsensors::Kind::Input:
            if (it.value)
                w.gauge("sysmon_digital_input", "Level of the digital input (1 active).",
                        {{"chip", kChip}, {"input", itemName(it.number)}}, *it.value != 0);
            break;
        case hwsensors::Kind::Watchdog:
            if (it.value)
                w.gauge("sysmon_watchdog_seconds", "The watchdog's counter: seconds left when it runs.",
                        {{"chip", kChip}}, *it.value);
            if (it.running)
                w.gauge("sysmon_watchdog_running", "1 while the watchdog counts down.", {{"chip", kChip}},
                        *it.running);
            break;
        }
        // The monitored flag may be absent whatever the kind, hence its test after the switch; the
        // error gauge is written for each item.
        if (it.monitored)
            w.gauge("sysmon_item_monitored", "1 when the driver watches the item against its limits.", l,
                    *it.monitored);
        w.gauge("sysmon_item_error", "1 while the item's error is latched (until the monitor's Reset).", l,
                it.latched);
    }
    // The driver counts the outputs from 1, the labels from 0: k = 1 is DOUT0 and k = 4 is DOUT3.
    for (int k = 1; k <= 4; ++k) {
        int level = 0;
        if (d.GetDOut(k, &level) != 1) return false;
        w.gauge("sysmon_digital_output", "Level of the digital output (1 on).",
                {{"chip", kChip}, {"output", "DOUT" + std::to_string(k - 1)}}, level != 0);
    }
    int led = 0;
    if (d.GetRasErrOut(5, &led) != 1) return false;
    w.gauge("sysmon_led_on", "1 while the error LED (the RAS error output) is lit.", {{"chip", kChip}},
            led != 0);
    return true;
}

} // namespace

Reading boardReading() {
    return readingOf<Board>();
}

} // namespace hwexporter
