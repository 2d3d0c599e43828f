/*
 * Takes stock of a host's hardware and turns it into text. discover reads chips, LEDs and
 * watchdogs from the sysfs root and GPIO chips from HostDevices, applies the lm-sensors
 * configuration, and fills an Inventory. printInventory and startingMapping then work from that
 * Inventory alone and never read the hardware again, so both show the same readings. The mapping
 * is a draft: it pairs board items with channels by label or voltage, and writes what it cannot
 * settle as comment lines.
 */
#include "discover.h"

#include "host_hardware.h"
#include "sysfs.h"
#include "units.h"
#include "watchdog.h"
#include "words.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace hwhost {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes outside ASCII.
std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Converts the raw integer to units first and applies the compute formula after, so the formula
// works on volts, rpm or degrees: 2.5 V with "@*2" gives 5. A missing or non-numeric attribute
// gives no value rather than zero, which lets callers tell an absent limit from a limit of 0.
std::optional<double> chipValue(const HwmonChip& chip, const HwmonChannel& c, const char* attribute,
                                const std::optional<Compute>& compute) {
    auto text = readAttribute(chip.file(c.name, attribute));
    auto v = text ? parseInteger(*text) : std::nullopt;
    if (!v) return std::nullopt;
    double units = chipToUnits(c.kind, *v);
    return compute ? compute->forward.eval(units) : units;
}

std::string unit(ChannelKind k) {
    switch (k) {
    case ChannelKind::Voltage: return "V";
    case ChannelKind::Fan: return "rpm";
    case ChannelKind::Temperature: return "C";
    }
    return "";
}

std::string format(double v, ChannelKind k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, k == ChannelKind::Voltage ? "%.3f" : k == ChannelKind::Fan ? "%.0f" : "%.1f", v);
    return buf;
}

// An empty prefix matches every name, which is how the LEDs are listed. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> sortedNames(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    // gpiochip2 before gpiochip10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Compares length before text, so the order is alphabetical only among names of equal
        // length.
        return std::pair{a.size(), a} < std::pair{b.size(), b};
    });
    return names;
}

// Which channel a label or a reading suggests for each item of the board.
struct Guess {
    // The key written left of "=" in the mapping; it must also be a key of board::sensorInfo, or
    // itemIndex finds nothing for it.
    const char* item;
    ChannelKind kind;
    std::vector<std::string> labels;  // lower case; "=x" is the whole label, "^x" its start, else a part
    double nominal;                   // for voltages: a channel reading within 10 % of it fits; 0: labels only
};

// Only the label is lowered, so a pattern with a capital letter could never match. "+3.3V" becomes
// "+3.3v" and fits "^+3.3"; "+5VSB" fits "^+5" but not "=5v".
bool labelFits(const std::string& label, const Guess& g) {
    std::string l = lowerCase(label);
    for (const std::string& p : g.labels) {
        if (p[0] == '=' ? l == p.substr(1) : p[0] == '^' ? l.rfind(p.substr(1), 0) == 0 : l.find(p) != std::string::npos)
            return true;
    }
    return false;
}

// The order is a priority: startingMapping works from top to bottom and a channel once taken is
// not given out again. A fan labelled "CPU power" fits both fan items and goes to fan_cpu, which
// comes first.
const std::vector<Guess>& guesses() {
    static const std::vector<Guess> g = {
        {"v3_3", ChannelKind::Voltage, {"^+3.3", "^3.3", "3v3", "vcc3", "3vcc"}, 3.3},
        {"v5", ChannelKind::Voltage, {"^+5", "=5v", "=5.0v", "=v5"}, 5.0},
        {"v12", ChannelKind::Voltage, {"^+12", "=12v", "=12.0v", "=v12"}, 12.0},
        {"vn12", ChannelKind::Voltage, {"^-12"}, -12.0},
        {"vcore", ChannelKind::Voltage, {"vcore", "cpu core", "cpucore", "=cpu", "vccin"}, 0},
        {"vit", ChannelKind::Voltage, {"=vit", "vtt"}, 0},
        {"fan_cpu", ChannelKind::Fan, {"cpu"}, 0},
        {"fan_power", ChannelKind::Fan, {"psu", "power", "pwr"}, 0},
        {"temp_system", ChannelKind::Temperature, {"systin", "system", "motherboard", "^mb", "board"}, 0},
        {"temp_cpu", ChannelKind::Temperature, {"package id 0", "tctl", "cputin", "^cpu"}, 0},
    };
    return g;
}

int itemIndex(const std::string& key) {
    for (int i = 0; i < board::kSensorCount; ++i)
        if (key == board::sensorInfo(i).key) return i;
    return -1;
}

// The chip limits the owner would serve for the channel, as setLimits takes them.
std::vector<std::pair<const char*, double>> servedLimits(const Guess& g, const ChannelInfo& ch) {
    std::vector<std::pair<const char*, double>> out;
    switch (g.kind) {
    case ChannelKind::Voltage:
        // A voltage limit of exactly 0 is treated as not set, while a negative one, as on a -12 V
        // rail, is kept.
        if (ch.min && *ch.min != 0) out.emplace_back("lower", *ch.min);
        if (ch.max && *ch.max != 0) out.emplace_back("upper", *ch.max);
        break;
    case ChannelKind::Fan:
        if (ch.min && *ch.min > 0) out.emplace_back("lower", *ch.min);
        break;
    case ChannelKind::Temperature:
        // The maximum goes before the critical value: with max 80 and crit 95 the upper limit is
        // 80, and 95 counts only when there is no max.
        if (ch.max || ch.crit) out.emplace_back("upper", ch.max ? *ch.max : *ch.crit);
        break;
    }
    return out;
}

} // namespace

// Failures stay local: a channel without a reading is kept with a problem text, and configuration
// mistakes are gathered in inv.warnings, so the rest of the inventory is still filled.
Inventory discover(const HostSettings& settings, HostDevices& devices) {
    Inventory inv;
    SensorsConfig config = SensorsConfig::load(settings.roots.etc, inv.warnings);
    for (HwmonChip& chip : scanHwmon(settings.roots.sys)) {
        ChipInfo info;
        for (const auto& c : chip.channels) {
            FeatureConfig f = config.feature(chip.id, c.name);
            // An ignored channel never enters the inventory, so it is neither printed nor offered
            // in the mapping.
            if (f.ignore) continue;
            ChannelInfo ci;
            ci.channel = c;
            // A label from the configuration wins over the chip's own, and labelFits later judges
            // this one.
            ci.label = f.label.value_or(c.label);
            ci.computed = f.compute.has_value();
            ci.value = chipValue(chip, c, "input", f.compute);
            if (!ci.value) ci.problem = "no reading";
            // Limits go through the same formula as the reading, so value and limits of a divided
            // input stay comparable.
            ci.min = chipValue(chip, c, "min", f.compute);
            ci.max = chipValue(chip, c, "max", f.compute);
            ci.crit = chipValue(chip, c, "crit", f.compute);
            info.channels.push_back(std::move(ci));
        }
        // The chip is moved only after the loop, which still reads chip.channels and builds file
        // paths from the chip.
        info.chip = std::move(chip);
        inv.chips.push_back(std::move(info));
    }
    inv.gpio = devices.gpioChips();
    inv.leds = sortedNames(settings.roots.sys / "class/leds", "");
    // The whole list is needed before the loop, since watchdogIdentity gets all the watchdogs
    // beside the one it names.
    const std::vector<WatchdogDevice> watchdogs = scanWatchdogs(settings.roots.sys);
    for (const auto& wd : watchdogs) {
        fs::path dir = settings.roots.sys / "class/watchdog" / wd.name;
        WatchdogInfo w;
        w.name = wd.name;
        w.mapped = watchdogIdentity(wd, watchdogs);
        w.device = wd.device;
        w.identity = readAttribute(dir / "identity").value_or("");
        w.timeout = parseInteger(readAttribute(dir / "timeout").value_or(""));
        w.bootstatus = parseInteger(readAttribute(dir / "bootstatus").value_or(""));
        // A missing nowayout file counts as "0", that is, not set.
        w.nowayout = readAttribute(dir / "nowayout").value_or("0") == "1";
        inv.watchdogs.push_back(std::move(w));
    }
    std::error_code ec;
    inv.pcSpeaker = fs::exists(settings.roots.sys / "bus/platform/devices/pcspkr", ec);
    return inv;
}

void printInventory(std::ostream& out, const Inventory& inv) {
    // The lm-sensors configuration's mistakes are the ones `serve` refuses to start with.
    for (const auto& w : inv.warnings)
        out << "error: " << w << "\n";
    // The warnings do not stop the listing; the inventory below is printed all the same.
    if (!inv.warnings.empty())
        out << "hwhost serve refuses this lm-sensors configuration until it is mended (hwhost check names "
               "each "
               "mistake)\n";
    out << "hwmon chips:\n";
    if (inv.chips.empty()) out << "  none\n";
    for (const auto& c : inv.chips) {
        out << "  " << c.chip.id << "  (" << c.chip.hwmon << (c.chip.device.empty() ? "" : ", " + c.chip.device) << ")\n";
        for (const auto& ch : c.channels) {
            std::string line = "    " + ch.channel.name;
            // Pads to column 11 but adds at least one space: "    in1" has 7 characters and grows
            // to 11, while a line of 12 grows to 13 instead of being cut. The label column at 30
            // follows the same rule.
            line.resize(std::max<std::size_t>(line.size() + 1, 11), ' ');
            std::string label = ch.label.empty() ? "" : "\"" + ch.label + "\"";
            line += label;
            line.resize(std::max<std::size_t>(line.size() + 1, 30), ' ');
            line += ch.value ? format(*ch.value, ch.channel.kind) + " " + unit(ch.channel.kind) : ch.problem;
            if (ch.min) line += "  min " + format(*ch.min, ch.channel.kind);
            if (ch.max) line += "  max " + format(*ch.max, ch.channel.kind);
            if (ch.crit) line += "  crit " + format(*ch.crit, ch.channel.kind);
            if (ch.computed) line += "  (computed)";
            out << line << "\n";
        }
    }
    out << "GPIO chips:\n";
    if (inv.gpio.empty()) out << "  none\n";
    for (const auto& g : inv.gpio) {
        out << "  " << g.name << "  \"" << g.label << "\"  " << g.lines.size() << " lines\n";
        for (std::size_t i = 0; i < g.lines.size(); ++i) {
            const auto& l = g.lines[i];
            // Lines with neither a name nor a user are left out, though the count above includes
            // them; the printed offsets therefore may have gaps.
            if (l.name.empty() && !l.used) continue;
            out << "    " << i << "  " << (l.name.empty() ? "(no name)" : "\"" + l.name + "\"");
            if (l.used) out << "  in use" << (l.consumer.empty() ? "" : " by " + l.consumer);
            out << "\n";
        }
    }
    out << "LEDs:\n";
    if (inv.leds.empty()) out << "  none\n";
    for (const auto& l : inv.leds) out << "  " << l << "\n";
    out << "watchdogs:\n";
    if (inv.watchdogs.empty()) out << "  none\n";
    for (const auto& w : inv.watchdogs) {
        out << "  " << w.name << "  \"" << w.identity << "\"";
        if (!w.device.empty()) out << "  " << w.device;
        if (w.timeout) out << "  timeout " << *w.timeout << " s";
        if (w.nowayout) out << "  nowayout";
        // Tests one bit, so other bits do not matter: 0x21 prints the note, 0x01 does not.
        if (w.bootstatus && (*w.bootstatus & 0x20)) out << "  (the last reset came from it)";
        out << "\n";
    }
    out << "PC speaker: " << (inv.pcSpeaker ? "yes" : "no") << "\n";
}

// Builds the whole file as a string and changes nothing on the host. Items with a match become
// live lines; those without one become comments that start with "#", so an uncertain guess takes
// no effect until someone edits it in. The steps run in the order of the output: host settings,
// sensors, digital lines, LED, buzzer, watchdog.
std::string startingMapping(const Inventory& inv, const HostSettings& settings) {
    std::ostringstream out;
    out << "# System Monitor host mapping, written by 'hwhost discover'. Check every line against\n"
           "# the board's manual: channel numbers say nothing about what is wired to them.\n\n"
           "[host]\n"
        << "sysfs = " << quoteWord(settings.roots.sys.string()) << "\n"
        << "dev = " << quoteWord(settings.roots.dev.string()) << "\n"
        << "etc = " << quoteWord(settings.roots.etc.string()) << "\n"
        << "budget-ms = " << settings.budgetMs << "\n\n[driver]\n";
    // A chip is named by its stable name; where two share it, by its device too.
    auto chipWords = [&](const HwmonChip& chip) {
        // The count includes the chip itself, so only a result above 1 means that the name is
        // shared and the device must be added.
        int same = static_cast<int>(std::count_if(inv.chips.begin(), inv.chips.end(),
                                                  [&](const ChipInfo& c) { return c.chip.id == chip.id; }));
        return quoteWord(chip.id) + (same > 1 ? " device " + quoteWord(chip.device) : "");
    };
    // The device is part of the key, because two chips with the same id can both have a channel
    // such as in1 and must not block each other.
    std::vector<std::pair<std::string, std::string>> used;  // chip id + device, channel
    for (const Guess& g : guesses()) {
        const ChipInfo* bestChip = nullptr;
        const ChannelInfo* best = nullptr;
        for (const auto& c : inv.chips)
            for (const auto& ch : c.channels) {
                if (ch.channel.kind != g.kind) continue;
                if (std::find(used.begin(), used.end(), std::pair{c.chip.id + c.chip.device, ch.channel.name}) != used.end())
                    continue;
                // Channels without a label can still be matched, but only by their voltage.
                bool byLabel = !ch.label.empty() && labelFits(ch.label, g);
                // The absolute value of the nominal keeps the window right for negative rails: 3.3
                // V accepts 2.97 to 3.63, and -12 V accepts -13.2 to -10.8. A nominal of 0 turns
                // the test off, as for vcore, fans and temperatures.
                bool byValue = g.nominal != 0 && ch.value && std::fabs(*ch.value - g.nominal) <= std::fabs(g.nominal) * 0.1;
                // The first fit in scan order stands and later ones are passed over; a match by
                // label does not outrank an earlier match by reading.
                if ((byLabel || byValue) && !best) {
                    best = &ch;
                    bestChip = &c;
                }
            }
        if (!best) {
            // Channels without a label say nothing of what is wired to them: offered, not taken.
            std::vector<std::pair<const ChipInfo*, const ChannelInfo*>> candidates;
            // Candidates need a reading, the right kind and no item that holds them already. They
            // are not added to the used list, so the same channel may be offered for several items
            // and may still be taken by a later one.
            for (const auto& c : inv.chips)
                for (const auto& ch : c.channels)
                    if (ch.channel.kind == g.kind && ch.value &&
                        std::find(used.begin(), used.end(),
                                  std::pair{c.chip.id + c.chip.device, ch.channel.name}) == used.end())
                        candidates.emplace_back(&c, &ch);
            if (candidates.empty()) {
                out << "# " << g.item
                    << " = none      # nothing here looks like it; 'hwmon CHIP CHANNEL' maps it\n";
                continue;
            }
            out << "# " << g.item
                << " = none      # no label or reading says which; one of these may be it:\n";
            // Each candidate is a complete mapping line behind "# ", so picking one takes no more
            // than removing that mark.
            for (const auto& [c, ch] : candidates)
                out << "# " << g.item << " = hwmon " << chipWords(c->chip) << " " << ch->channel.name
                    << "    # " << (ch->label.empty() ? "no label" : "\"" + ch->label + "\"") << ", reads "
                    << format(*ch->value, g.kind) << " " << unit(g.kind) << "\n";
            continue;
        }
        // Recorded only for a channel that is really mapped; from here on the guesses further down
        // cannot take it.
        used.push_back({bestChip->chip.id + bestChip->chip.device, best->channel.name});
        out << g.item << " = hwmon " << chipWords(bestChip->chip) << " " << best->channel.name;
        out << "    # " << (best->label.empty() ? "no label" : "\"" + best->label + "\"");
        if (best->value) out << ", reads " << format(*best->value, g.kind) << " " << unit(g.kind);
        // Reached when the label fits but the reading does not: an input labelled "+12V" that
        // reads 3.0 is 9 V off, more than the 1.2 allowed, so the note about a scaling formula is
        // added.
        if (g.nominal != 0 && best->value && std::fabs(*best->value - g.nominal) > std::fabs(g.nominal) * 0.1)
            out << ": a divided input needs compute \"@*FACTOR, @/FACTOR\"";
        out << "\n";
        for (const auto& [which, v] : servedLimits(g, *best)) {
            const int item = itemIndex(g.item);
            // Voltage limits are held in volts here but handed on in thousandths: 13.2 becomes
            // 13200. Fan and temperature limits pass unchanged.
            const double units = g.kind == ChannelKind::Voltage ? v * 1000.0 : v;
            // A note appears only when servedInstead returns a replacement; for other limits
            // nothing is written.
            if (auto served = servedInstead(item, units))
                out << "#   its " << which << " limit " << itemValueText(item, units)
                    << " is beyond what the driver's value can carry: served as "
                    << itemValueText(item, *served) << "; 'lower'/'upper' set one it can\n";
        }
    }
    out << "\n# Digital inputs and outputs: 'gpio CHIP-LABEL LINE [active-low]', LINE a name or an offset.\n";
    for (const auto& g : inv.gpio) {
        out << "#   " << g.label << " (" << g.name << "): " << g.lines.size() << " lines";
        std::string names;
        // Only named lines are listed, while the count before them covers the unnamed ones too.
        for (const auto& l : g.lines)
            if (!l.name.empty()) names += (names.empty() ? "" : ", ") + l.name + (l.used ? " (in use)" : "");
        out << (names.empty() ? "" : ": " + names) << "\n";
    }
    // Lines the firmware names after the board's inputs and outputs are taken as such.
    for (const char* kind : {"din", "dout"})
        for (int k = 0; k < 4; ++k) {
            // Runs through din0 to din3, then dout0 to dout3. The four strings start empty for
            // each item, and an empty chip means that no line was found yet.
            std::string item = kind + std::to_string(k), chip, line, user;
            bool used = false;
            for (const auto& g : inv.gpio)
                for (const auto& l : g.lines)
                    if (chip.empty() && lowerCase(l.name) == item) {
                        // The label is preferred because it describes the chip; the gpiochip name
                        // stands in only where there is no label.
                        chip = g.label.empty() ? g.name : g.label;
                        line = l.name;
                        used = l.used;
                        user = l.consumer;
                    }
            if (chip.empty()) out << "# " << item << " = gpio CHIP LINE\n";
            // A line someone else holds cannot be requested: the owner would fail to start it.
            else if (used)
                out << "# " << item << " = gpio " << quoteWord(chip) << " " << quoteWord(line)
                    << "    # in use" << (user.empty() ? "" : " by " + user) << "\n";
            else out << item << " = gpio " << quoteWord(chip) << " " << quoteWord(line) << "\n";
        }
    out << "\n";
    // Takes the first name in the order of sortedNames, shorter names first, that contains one of
    // the three words. The full list follows as comments in either case, so another LED can be
    // chosen by hand.
    auto led = std::find_if(inv.leds.begin(), inv.leds.end(), [](const std::string& l) {
        std::string n = lowerCase(l);
        return n.find("error") != std::string::npos || n.find("alarm") != std::string::npos || n.find("fault") != std::string::npos;
    });
    if (led != inv.leds.end()) out << "led = led " << quoteWord(*led) << "\n";
    else out << "# led = led NAME" << (inv.leds.empty() ? "      # no LEDs here" : "") << "\n";
    for (const auto& l : inv.leds) out << "#   " << l << "\n";
    out << (inv.pcSpeaker ? "buzzer = pcspkr\n" : "buzzer = none      # no PC speaker here\n");
    if (!inv.watchdogs.empty()) {
        // Only the first watchdog of the scan is mapped; any others are shown by printInventory
        // alone.
        const auto& w = inv.watchdogs.front();
        // By driver and device: the numbers follow the order in which the drivers load.
        out << "watchdog = watchdog " << quoteWord(w.mapped) << "    # " << w.name << ", \"" << w.identity
            << "\"" << (w.nowayout ? ", nowayout: once armed, ending the monitor resets the machine" : "")
            << "\n";
    } else {
        out << "watchdog = none    # no watchdog device here\n";
    }
    return out.str();
}

} // namespace hwhost
