#include "readout.h"

#include <hwdev.h>

#include "cli/items.h"
#include "cli/units.h"

#include <cstdio>

namespace hwsensors {
namespace {

using cli::volts;

std::string unitText(Kind k, int v) {
    switch (k) {
    case Kind::Voltage: return volts(v);
    case Kind::Fan: return cli::rpm(v);
    case Kind::Temperature: return cli::celsius(v);
    case Kind::Input: return v ? "active" : "inactive";
    case Kind::Watchdog: return std::to_string(v) + " s";
    }
    return "";
}

// The value of a getter that returned 1; the call is made before its output is read.
template <class F>
std::optional<int> got(F call) {
    int value = 0;
    return call(&value) == 1 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

bool readAll(CQMX_Ioctl& d, Readout& out) {
    out = {};
    if (d.GetDrvVersion(&out.major, &out.minor) != 1) return false;
    for (int i = 0; i < 10; ++i) {
        Item it;
        it.number = i;
        int lo = 0, hi = 0, setup = 0;
        if (i < 6) {
            it.kind = Kind::Voltage;
            it.name = cli::itemName(i);
            it.value = got([&](int* p) { return d.GetCurrentVolt(i, p); });
            if (d.GetVoltParam(i, &hi, &lo) == 1) {
                it.upper = hi;
                it.lower = lo;
            }
        } else if (i < 8) {
            it.kind = Kind::Fan;
            it.name = cli::itemName(i);
            it.value = got([&](int* p) { return d.GetCurrentFan(i, p); });
            it.lower = got([&](int* p) { return d.GetFanParam(i, p); });
        } else {
            it.kind = Kind::Temperature;
            it.name = cli::itemName(i);
            it.value = got([&](int* p) { return d.GetCurrentTemp(i, p); });
            it.upper = got([&](int* p) { return d.GetTempParam(i, p); });
        }
        if (d.GetMonitorSetup(i, &setup) == 1) it.monitored = setup == 1;
        out.items.push_back(it);
    }
    for (int input = 1; input <= 5; ++input) {
        Item it;
        it.number = 9 + input;
        it.kind = Kind::Input;
        it.name = "DIN" + std::to_string(input - 1);
        int mask = 0;
        it.value = got([&](int* p) { return d.GetDIn(input, p); });
        // A mask of 0 means the driver watches the input.
        if (d.GetDInMask(input, &mask) == 1) it.monitored = mask == 0;
        out.items.push_back(it);
    }
    Item wdt;
    wdt.number = 15;
    wdt.kind = Kind::Watchdog;
    wdt.name = cli::itemName(15);
    int status = 0;
    wdt.value = got([&](int* p) { return d.GetWdtCounter(p); });
    if (d.GetWdtStatus(&status) == 1) wdt.running = status != 0;
    out.items.push_back(wdt);
    bool answered = true;
    for (Item& it : out.items) {
        int e = 0;
        if (d.GetEvent(it.number, &e) == 1) it.latched = e == 1;
        else answered = false;
    }
    return answered;
}

std::string format(const Readout& r) {
    std::string s = "hwsentry board (driver " + std::to_string(r.major) + "." + std::to_string(r.minor) + ")\n";
    for (const Item& it : r.items) {
        char line[160];
        std::string value = it.value ? unitText(it.kind, *it.value) : "N/A";
        std::string limits;
        if (it.kind == Kind::Voltage && it.lower && it.upper)
            limits = "(low = " + volts(*it.lower) + ", high = " + volts(*it.upper) + ")";
        else if (it.kind == Kind::Fan && it.lower)
            limits = "(min = " + cli::rpm(*it.lower) + ")";
        else if (it.kind == Kind::Temperature && it.upper)
            limits = "(high = " + unitText(Kind::Temperature, *it.upper) + ")";
        else if (it.kind == Kind::Watchdog && it.running)
            limits = *it.running ? "(counting down)" : "(stopped)";
        std::string watched = it.monitored ? (*it.monitored ? "monitored" : "not monitored") : "";
        std::snprintf(line, sizeof line, "%-12s %12s  %-40s %-13s %s\n", (it.name + ":").c_str(), value.c_str(),
                      limits.c_str(), watched.c_str(), it.latched ? "ALARM (event latched)" : "");
        std::string l = line;
        while (l.size() > 1 && l[l.size() - 2] == ' ') l.erase(l.size() - 2, 1);
        s += l;
    }
    return s;
}

} // namespace hwsensors
