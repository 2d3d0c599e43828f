/*
 * Turns the text of the configuration file into the host settings and the item mapping the owner
 * works from. ConfigFile::parse checks only the form, sections and key = value lines split into
 * words, and keeps the line number of each entry. readHostSettings and readDriverMapping then each
 * walk their own section and give the words a meaning, without looking at the host itself. A
 * mistake they find is thrown as a ConfigError naming file and line, so a caller gets a complete
 * result or none.
 */
#include "mapping.h"

#include "hwmon.h"
#include "units.h"
#include "words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hwhost {
namespace {

// Carriage return counts as blank, so a file with Windows line ends reads the same. A text of
// blanks only has no first position and gives an empty string.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The whole word must be a number: for "12V" stod stops after 2 of 3 characters, so it is refused
// instead of being read as 12. What stod throws, for no number or one out of range, ends in the
// same message.
double number(const ConfigFile& f, const ConfigEntry& e, const std::string& text) {
    try {
        std::size_t used = 0;
        double v = std::stod(text, &used);
        if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    throw f.error(e, "'" + text + "' is not a number");
}

// "word value word value ...": the options after an item's fixed words.
std::map<std::string, std::string> options(const ConfigFile& f, const ConfigEntry& e, std::size_t from,
                                           std::initializer_list<const char*> valued,
                                           std::initializer_list<const char*> flags) {
    // Reads from word `from` to the end: "hwmon it8728 in2 lower 11.4" with from = 3 gives lower
    // -> "11.4". A word given twice keeps its last value, and a word in neither list is an error,
    // so a misspelt option is not silently dropped.
    std::map<std::string, std::string> out;
    for (std::size_t i = from; i < e.words.size(); ++i) {
        const std::string& w = e.words[i];
        if (std::find_if(flags.begin(), flags.end(), [&](const char* k) { return w == k; }) != flags.end()) {
            // Flags share the map with the valued options; the "1" only marks presence, and
            // callers test with count().
            out[w] = "1";
        } else if (std::find_if(valued.begin(), valued.end(), [&](const char* k) { return w == k; }) != valued.end()) {
            if (i + 1 >= e.words.size()) throw f.error(e, "'" + w + "' needs a value");
            // Steps over the value too, whatever it looks like: in "lower upper 5" the word
            // "upper" becomes the value of lower, and then "5" is refused as unexpected.
            out[w] = e.words[++i];
        } else {
            throw f.error(e, "unexpected '" + w + "'");
        }
    }
    return out;
}

// The count includes the leading word, so 3 stands for "hwmon CHIP CHANNEL". Callers run this
// before they index words[1] and words[2].
void need(const ConfigFile& f, const ConfigEntry& e, std::size_t count, const char* form) {
    if (e.words.size() < count) throw f.error(e, std::string("expected ") + form);
}

} // namespace

// Takes the errno value as an argument, so the caller must pass it straight after the failed call.
// The effective uid is named because file access is decided by it, not by who started the program.
std::string cannotRead(const fs::path& file, int error) {
    std::string why = std::strerror(error);
    if (error == EACCES || error == EPERM)
        why = "permission denied: the user hwhost runs as (uid " + std::to_string(::geteuid()) +
              ") needs to read it and to enter its folders";
    else if (error == ELOOP)
        why = "a symlink loop: point the link at a file, or remove it";
    return file.string() + ": cannot be read: " + why;
}

ConfigFile ConfigFile::load(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw ConfigError(cannotRead(file, errno));
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str(), file.string());
}

// Entries keep file order within a section, and a section opened twice goes on collecting into the
// same list. The key ends at the first '=', so later ones belong to the value.
ConfigFile ConfigFile::parse(const std::string& text, const std::string& fileName) {
    ConfigFile f;
    f.fileName_ = fileName;
    std::istringstream in(text);
    std::string line, section;
    int number = 0;
    // Captures the line counter by reference, so the message names the line being read when it is
    // called. Blank and comment lines are counted as well, which keeps the number equal to the one
    // an editor shows.
    auto fail = [&](const std::string& what) { return ConfigError(fileName + ":" + std::to_string(number) + ": " + what); };
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        // Only a '#' that starts the line makes it a comment here; one further on is passed to
        // splitWords with the rest of the value.
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            if (t.back() != ']') throw fail("expected '[section]'");
            section = trim(t.substr(1, t.size() - 2));
            // Unknown names are refused at the header, since no reader would ever ask for their
            // entries and a misspelt section would vanish without a word.
            if (std::find_if(std::begin(kSections), std::end(kSections), [&](const char* s) { return section == s; }) ==
                std::end(kSections)) {
                std::string known;
                for (const char* s : kSections) known += std::string(known.empty() ? "" : ", ") + s;
                throw fail("unknown section [" + section + "] (known: " + known + ")");
            }
            continue;
        }
        auto eq = t.find('=');
        if (eq == std::string::npos || eq == 0) throw fail("expected 'key = value'");
        if (section.empty()) throw fail("'" + trim(t.substr(0, eq)) + "' before any [section]");
        std::string error;
        auto words = splitWords(t.substr(eq + 1), error);
        if (!words) throw fail(error);
        f.sections_[section].push_back({trim(t.substr(0, eq)), std::move(*words), number});
    }
    return f;
}

const std::vector<ConfigEntry>& ConfigFile::section(const std::string& name) const {
    // Static, so that the reference returned for an absent section stays valid. A reference to a
    // present one lives only as long as this ConfigFile.
    static const std::vector<ConfigEntry> none;
    auto it = sections_.find(name);
    return it == sections_.end() ? none : it->second;
}

// Builds the error without throwing it; the callers write the throw, which also lets the compiler
// see that the path ends there.
ConfigError ConfigFile::error(const ConfigEntry& e, const std::string& what) const {
    return ConfigError(fileName_ + ":" + std::to_string(e.line) + ": " + e.key + ": " + what);
}

// Starts from the defaults in HostSettings and overwrites what the section names; a key given
// twice keeps the later value.
HostSettings readHostSettings(const ConfigFile& f) {
    HostSettings h;
    for (const auto& e : f.section("host")) {
        if (e.words.empty()) throw f.error(e, "has no value");
        const std::string& v = e.words[0];
        if (e.key == "sysfs")
            h.roots.sys = v;
        else if (e.key == "dev")
            h.roots.dev = v;
        else if (e.key == "etc")
            h.roots.etc = v;
        else if (e.key == "proc")
            h.roots.proc = v;
        else if (e.key == "budget-ms") {
            double ms = number(f, e, v);
            // The range is tested before the fraction is cut off: 250.7 becomes 250, while 0.5 is
            // refused and does not turn into a budget of 0.
            if (ms < 1 || ms > 10000) throw f.error(e, "a budget is 1 to 10000 ms");
            h.budgetMs = static_cast<int>(ms);
        } else if (e.key == "devices") {
            // The one setting that may have two words: 'record' needs its folder and 'system'
            // takes nothing after it. The check for surplus words below therefore leaves this key
            // out.
            if (v == "system" && e.words.size() == 1) h.devices = v;
            else if (v == "record" && e.words.size() == 2) {
                h.devices = v;
                h.recordDir = e.words[1];
            } else throw f.error(e, "expected 'system' or 'record DIR'");
        } else if (e.key == "socket-group") {
            h.socketGroup = v;
        } else if (e.key == "act-user") {
            h.actUser = v;
        } else if (e.key == "act-group") {
            h.actGroup = v;
        } else
            throw f.error(
                e,
                "unknown setting (known: sysfs, dev, etc, proc, budget-ms, devices, socket-group, act-user, "
                "act-group)");
        if (e.words.size() > 1 && e.key != "devices") throw f.error(e, "expected one value");
    }
    return h;
}

// Each key is tried as a sensor, then as a digital line, then as LED, buzzer or watchdog, and
// whatever is left is an error. An item without a mapping keeps an empty optional, which is how it
// counts as not fitted.
DriverMapping readDriverMapping(const ConfigFile& f) {
    DriverMapping m;
    for (const auto& e : f.section("driver")) {
        if (e.words.empty()) throw f.error(e, "has no value (write 'none' for an item that is not fitted)");
        const std::string& kind = e.words[0];
        bool none = kind == "none" && e.words.size() == 1;
        // Whatever else findSensor may accept, only the sensor's exact key counts here; another
        // spelling falls through to the unknown item error.
        if (auto item = board::findSensor(e.key); item && e.key == board::sensorInfo(*item).key) {
            if (none) continue;
            if (kind != "hwmon") throw f.error(e, "expected 'hwmon CHIP CHANNEL [options]' or 'none'");
            need(f, e, 3, "'hwmon CHIP CHANNEL [options]'");
            SensorMapping s;
            s.chip = e.words[1];
            s.channel = e.words[2];
            s.line = e.line;
            auto o = options(f, e, 3, {"device", "compute", "lower", "upper"}, {});
            if (o.count("device")) s.device = o["device"];
            if (o.count("compute")) {
                std::string error;
                s.compute = parseCompute(o["compute"], error);
                // An expression that does not parse stops the reading, because without it the
                // sensor would be served with unconverted values.
                if (!s.compute) throw f.error(e, error);
            }
            if (o.count("lower")) s.lower = number(f, e, o["lower"]);
            if (o.count("upper")) s.upper = number(f, e, o["upper"]);
            auto q = board::sensorInfo(*item).quantity;
            // Limits are checked against the kind of quantity: a voltage may have both, a
            // temperature only an upper one, a fan only a lower one.
            if (s.lower && q == board::Quantity::Temperature) throw f.error(e, "a temperature has no lower limit");
            if (s.upper && q == board::Quantity::Fan) throw f.error(e, "a fan has no upper limit");
            m.sensors[static_cast<std::size_t>(*item)] = std::move(s);
            continue;
        }
        // The length is tested first, so the digit is read only where it exists, and "din10" or
        // "din5" is no input. The digit is also the array index: din4 goes to inputs[4], dout3 to
        // outputs[3]. Widening a range here needs a longer array in DriverMapping.
        bool input = e.key.size() == 4 && e.key.compare(0, 3, "din") == 0 && e.key[3] >= '0' && e.key[3] <= '4';
        bool output = e.key.size() == 5 && e.key.compare(0, 4, "dout") == 0 && e.key[4] >= '0' && e.key[4] <= '3';
        if (input || output) {
            if (none) continue;
            if (kind != "gpio") throw f.error(e, "expected 'gpio CHIP LINE [active-low]' or 'none'");
            need(f, e, 3, "'gpio CHIP LINE [active-low]'");
            GpioRequest r;
            r.chip = e.words[1];
            r.line = e.words[2];
            r.output = output;
            r.activeLow = options(f, e, 3, {}, {"active-low"}).count("active-low") > 0;
            if (input) m.inputs[static_cast<std::size_t>(e.key[3] - '0')] = r;
            else m.outputs[static_cast<std::size_t>(e.key[4] - '0')] = r;
            continue;
        }
        if (e.key == "led" || e.key == "watchdog" || e.key == "buzzer") {
            if (none) continue;
            if (e.key == "buzzer" && kind == "pcspkr" && e.words.size() <= 2) {
                // 'pcspkr' alone takes the usual device path; a second word replaces it.
                m.buzzer = e.words.size() == 2 ? e.words[1] : kPcSpeaker;
            } else if (e.key != "buzzer" && kind == e.key && e.words.size() == 2) {
                (e.key == "led" ? m.led : m.watchdog) = e.words[1];
            } else {
                throw f.error(e, e.key == "buzzer" ? "expected 'pcspkr [DEVICE]' or 'none'"
                                                   : "expected '" + e.key + " NAME' or 'none'");
            }
            continue;
        }
        throw f.error(e, "unknown item (known: v3_3 v5 v12 vn12 vcore vit fan_cpu fan_power temp_system temp_cpu "
                         "din0-din4 dout0-dout3 led buzzer watchdog)");
    }
    return m;
}

} // namespace hwhost
