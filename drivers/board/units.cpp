/*
 * Converts between the chip's raw counts and readings in mV, rpm and C, and resolves the names
 * people type to item numbers. Each conversion looks up the item's quantity in one constant table
 * and branches on it, with item 3 handled apart because its scale has an offset. toUnits is the
 * reference: fromUnits searches for the count whose toUnits result is closest and refuses what is
 * out of range, while nearestRaw clamps instead. No state is kept between calls.
 */
#include "units.h"

#include "cli/items.h"
#include "cli/units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace board {
namespace {

// Row position must equal the item number, since sensorInfo indexes by it. The conversions also
// test for items 1, 2 and 3 by number, so reordering rows would break them too.
constexpr SensorInfo kSensors[kSensorCount] = {
    {0, "v3_3", cli::itemName(0), Quantity::Voltage},
    {1, "v5", cli::itemName(1), Quantity::Voltage},
    {2, "v12", cli::itemName(2), Quantity::Voltage},
    {3, "vn12", cli::itemName(3), Quantity::Voltage},
    {4, "vcore", cli::itemName(4), Quantity::Voltage},
    {5, "vit", cli::itemName(5), Quantity::Voltage},
    {6, "fan_cpu", cli::itemName(6), Quantity::Fan},
    {7, "fan_power", cli::itemName(7), Quantity::Fan},
    {8, "temp_system", cli::itemName(8), Quantity::Temperature},
    {9, "temp_cpu", cli::itemName(9), Quantity::Temperature},
};

// Short forms people type: "3.3v", "12v", "-12v", "cpu-fan", ...
constexpr std::pair<const char*, int> kAliases[] = {
    {"3.3v", 0},  {"+3.3v", 0},      {"3v3", 0},          {"5v", 1},           {"+5v", 1},
    {"12v", 2},   {"+12v", 2},       {"-12v", 3},         {"n12v", 3},         {"cpu", 4},
    {"core", 4},  {"fan-cpu", 6},    {"cpu-fan", 6},      {"fan-power", 7},    {"power-fan", 7},
    {"temp-system", 8}, {"system-temp", 8}, {"temp-cpu", 9}, {"cpu-temp", 9},
};

// Underscores become hyphens so that "fan_cpu" and "FAN-CPU" compare equal. The aliases are
// compared without this step, so they must be written in lower case with hyphens.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

// Round to hundredths, then drop the fraction toward zero, exactly as "%.2f" followed by "%d" does.
int roundTruncate(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    // strtol stops at the decimal point, which drops the fraction: 4999.68 gives 4999, while
    // 999.996 was already printed as 1000.00 and gives 1000.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Item 3 does not belong here: it needs an offset as well as a scale, so callers branch on it
// first.
double voltFactor(int item) {
    switch (item) {
    case 1: return 1.68;
    case 2: return 3.8;
    default: return 1.0;
    }
}

} // namespace

std::string eventItemName(int item) {
    if (item >= 0 && item < cli::kItemCount) return cli::itemName(item);
    return "item " + std::to_string(item);
}

// An item out of range gets the first or last row instead of a read outside the table, so item 12
// is treated as a temperature.
const SensorInfo& sensorInfo(int item) { return kSensors[std::clamp(item, 0, kSensorCount - 1)]; }

std::optional<int> findSensor(const std::string& name) {
    std::string n = lower(name);
    // The empty check is needed because all_of is true for an empty string, which would then count
    // as item 0.
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int item = std::atoi(n.c_str());
        // "07" is accepted as 7, "007" is not. Digits alone are never tried as a name.
        if (n.size() <= 2 && item < kSensorCount) return item;
        return std::nullopt;
    }
    for (const auto& s : kSensors)
        if (n == lower(s.key) || n == lower(s.label)) return s.item;
    for (const auto& [alias, item] : kAliases)
        if (n == alias) return item;
    return std::nullopt;
}

const char* unitName(Quantity q) {
    switch (q) {
    case Quantity::Voltage: return "mV";
    case Quantity::Fan: return "rpm";
    case Quantity::Temperature: return "C";
    }
    return "";
}

std::string unitText(Quantity q, int value) {
    switch (q) {
    case Quantity::Voltage: return cli::volts(value);
    case Quantity::Fan: return cli::rpm(value);
    case Quantity::Temperature: return cli::celsius(value);
    }
    return std::to_string(value);
}

// Temperatures are signed bytes; the other quantities start at 0.
int rawMin(int item) { return sensorInfo(item).quantity == Quantity::Temperature ? -128 : 0; }
int rawMax(int item) {
    switch (sensorInfo(item).quantity) {
    case Quantity::Voltage: return 255;
    case Quantity::Fan: return 65535;
    case Quantity::Temperature: return 127;
    }
    return 0;
}

int toUnits(int item, int raw) {
    switch (sensorInfo(item).quantity) {
    case Quantity::Voltage: {
        // Must come before the item 3 formula, which would turn a count of 0 into -14914 mV.
        if (raw == 0) return 0;
        double base = raw * 16;
        // For 36 counts: 576 * 5.1248 - 14914.285 = -11962.40, so -11962. From 182 counts on the
        // result would be positive, and it reads 0.
        if (item == 3) return raw >= 182 ? 0 : roundTruncate(base * 5.1248 - 14914.285);
        return roundTruncate(base * voltFactor(item));
    }
    case Quantity::Fan: {
        if (raw == 0) return 0;
        double speed = 1350000.0 / raw;
        // The count is inverse to the speed, and speeds of 1000 rpm or less read 0.
        return speed > 1000.0 ? roundTruncate(speed) : 0;
    }
    // Accepts the byte either way: 0xF6 and -10 both give -10.
    case Quantity::Temperature: return static_cast<signed char>(static_cast<unsigned char>(raw));
    }
    return 0;
}

std::optional<int> fromUnits(int item, double value) {
    if (!std::isfinite(value)) return std::nullopt;
    switch (sensorInfo(item).quantity) {
    case Quantity::Voltage: {
        // One count is worth 16 mV times the item's scale; a target further than a count from every
        // reading the chip can give is out of its range.
        double step = 16.0 * (item == 3 ? 5.1248 : voltFactor(item));
        // -1 means no candidate yet, so the first count is always taken. On a tie the lower count
        // stays.
        int best = -1;
        double bestDistance = 0;
        for (int raw = 1; raw <= 255; ++raw) {
            if (item == 3 && raw >= 182) break;
            double d = std::fabs(toUnits(item, raw) - value);
            if (best < 0 || d < bestDistance) {
                best = raw;
                bestDistance = d;
            }
        }
        // Item 3 has no count for zero: 0 mV ends at count 181, which reads -72 and is within its
        // step of about 82 mV.
        if (value == 0 && item != 3) return 0;
        // 20000 mV on item 2 is refused: the highest reading is 15504, 4496 mV away, against a
        // step of 60.8.
        if (bestDistance > step) return std::nullopt;
        return best;
    }
    case Quantity::Fan: {
        if (value == 0) return 65535;
        // Above 1350000 rpm the count would fall below 1.
        if (value < 0 || value > 1350000.0) return std::nullopt;
        long count = std::lround(1350000.0 / value);
        // The neighbours may read closer because of the truncation.
        long best = std::clamp(count, 1L, 65535L);
        // Only a strictly closer neighbour wins. Below 1000 rpm every candidate reads 0, so the
        // rounded count stands: 500 rpm gives 2700.
        for (long c = std::max(1L, count - 1); c <= std::min(65535L, count + 1); ++c)
            if (std::fabs(toUnits(item, static_cast<int>(c)) - value) < std::fabs(toUnits(item, static_cast<int>(best)) - value))
                best = c;
        return static_cast<int>(best);
    }
    case Quantity::Temperature: {
        long c = std::lround(value);
        if (c < -128 || c > 127) return std::nullopt;
        return static_cast<int>(c);
    }
    }
    return std::nullopt;
}

int nearestRaw(int item, double value) {
    // NaN is handled as 0: raw 0 for voltages other than item 3, the stalled count for fans, 0 C
    // for temperatures.
    if (std::isnan(value)) value = 0;
    long guess = 0, lo = 0, hi = 0;
    switch (sensorInfo(item).quantity) {
    case Quantity::Voltage:
        if (item != 3 && value <= 0) return 0;
        // A small positive voltage never becomes 0: 5 mV on item 0 rounds to count 0 and is raised
        // to 1.
        lo = 1;
        hi = item == 3 ? 181 : 255;
        // Inverts the forward formula. For -12000 mV on item 3, 2914.285 / 81.9968 is 35.5, so the
        // guess is 36.
        guess = std::lround(item == 3 ? (value + 14914.285) / (16.0 * 5.1248) : value / (16.0 * voltFactor(item)));
        break;
    case Quantity::Fan:
        if (value <= 0) return 65535;
        lo = 1;
        hi = 65535;
        guess = value >= 1350000.0 ? 1 : std::lround(1350000.0 / value);
        break;
    case Quantity::Temperature: return static_cast<int>(std::clamp(std::lround(value), -128L, 127L));
    }
    // The neighbours of the rounded guess may lie closer (fan counts are not linear); compared
    // before the conversion's rounding, which only moves a reading by a fraction of a count.
    auto reads = [item](long c) {
        switch (sensorInfo(item).quantity) {
        case Quantity::Voltage: return item == 3 ? c * 16 * 5.1248 - 14914.285 : c * 16 * voltFactor(item);
        case Quantity::Fan: return 1350000.0 / static_cast<double>(c);
        case Quantity::Temperature: break;
        }
        return static_cast<double>(c);
    };
    // Clamped before the search, so a value beyond the range starts at its end and the neighbours
    // tried stay inside lo and hi.
    long best = std::clamp(guess, lo, hi);
    for (long c = std::max(lo, best - 1); c <= std::min(hi, best + 1); ++c)
        if (std::fabs(reads(c) - value) < std::fabs(reads(best) - value)) best = c;
    return static_cast<int>(best);
}

} // namespace board
