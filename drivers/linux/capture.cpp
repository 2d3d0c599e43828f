/*
 * Walks the hwmon, watchdog and LED class folders of a sysfs tree and rebuilds a reduced tree of
 * the same shape under another root. For each device folder a name filter picks the attributes,
 * which are written out as plain files. For hwmon chips and watchdogs the device link is rebuilt
 * too, with relative targets, so the result can be moved as a whole. Class folders that are absent
 * are skipped without an error; just a source without a class folder or a target that cannot be
 * made ends the run with false.
 */
#include "capture.h"

#include "sysfs.h"

#include <fstream>
#include <algorithm>
#include <functional>

namespace hwhost {
namespace {

namespace fs = std::filesystem;

// An attribute that cannot be read gives false before anything is created, so it leaves neither an
// empty file nor an empty folder behind.
bool copyAttribute(const fs::path& from, const fs::path& to) {
    auto text = readAttribute(from);
    if (!text) return false;
    fs::create_directories(to.parent_path());
    std::ofstream(to) << *text << "\n";
    return true;
}

using Names = std::function<bool(const std::string&)>;

// The lambda captures the list by value, so the returned filter stays valid after the initializer
// list is gone.
Names oneOf(std::initializer_list<const char*> names) {
    std::vector<std::string> list(names.begin(), names.end());
    return [list](const std::string& n) { return std::find(list.begin(), list.end(), n) != list.end(); };
}

// The attributes of a hwmon channel the owner and discovery read: "in1_input", "temp2_crit", ...
bool hwmonAttribute(const std::string& n) {
    // The one accepted name without a channel number; the chip's name file has no underscore and
    // would be dropped by the next test.
    if (n == "name") return true;
    auto underscore = n.find('_');
    if (underscore == std::string::npos) return false;
    std::string channel = n.substr(0, underscore), attribute = n.substr(underscore + 1);
    // Splits the channel into kind and number: "temp2_crit" gives "temp2" and "crit", then "temp".
    // Digits must run to the end, so "fan_input" and "in1x_input" are refused. The cut is at the
    // first underscore, so "temp1_crit_alarm" leaves "crit_alarm", which is not in the list.
    std::size_t digits = channel.find_first_of("0123456789");
    if (digits == std::string::npos || channel.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    std::string kind = channel.substr(0, digits);
    return (kind == "in" || kind == "fan" || kind == "temp" || kind == "curr" || kind == "power") &&
           oneOf({"input", "label", "min", "max", "crit", "lcrit", "enable", "alarm"})(attribute);
}

void copyMatching(const fs::path& from, const fs::path& to, const Names& names) {
    std::error_code ec;
    // With the error code a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::string n = e.path().filename().string();
        if (names(n) && !e.is_directory()) copyAttribute(e.path(), to / n);
    }
}

// The device link with its subsystem and driver: they give a chip its stable name and a watchdog
// its identity. `from` and `to` are class/<class>/<name> folders.
void copyDeviceLink(const fs::path& from, const fs::path& to, const fs::path& into) {
    std::error_code ec;
    std::string dev = linkName(from / "device");
    if (dev.empty()) return;
    fs::path device = into / "devices" / dev;
    fs::create_directories(device);
    for (const char* link : {"subsystem", "driver"}) {
        std::string target = linkName(from / "device" / link);
        if (target.empty()) continue;
        // Creating a symlink fails where one exists, so the old one goes first; this lets a
        // capture run again into the same folder.
        fs::remove(device / link, ec);
        // A driver's folder is bus/<subsystem>/drivers/<driver>; the bus part only tells it is one.
        fs::path to2 = std::string(link) == "subsystem" ? fs::path("../../bus") / target
                                                        : fs::path("../../bus/drivers") / target;
        fs::create_directory_symlink(to2, device / link, ec);
    }
    // The folder may not exist yet: copyMatching creates it only when it copies an attribute.
    fs::create_directories(to, ec);
    fs::remove(to / "device", ec);
    // The target counts from the link's own folder: from class/hwmon/hwmon0 three steps up reach
    // the root of the copy, then devices/<dev>.
    fs::create_directory_symlink(fs::path("../../../devices") / dev, to / "device", ec);
}

} // namespace

bool capture(const fs::path& sysfs, const fs::path& into, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(sysfs / "class", ec)) {
        error = sysfs.string() + " is no sysfs (it has no class folder)";
        return false;
    }
    fs::create_directories(into, ec);
    if (ec) {
        error = "cannot make " + into.string() + ": " + ec.message();
        return false;
    }
    for (const auto& e : fs::directory_iterator(sysfs / "class/hwmon", ec)) {
        fs::path to = into / "class/hwmon" / e.path().filename();
        // Where the class folder has no name file, the attributes are taken from its device
        // folder. They are still written to the class folder of the copy.
        fs::path attributes = fs::exists(e.path() / "name") ? e.path() : e.path() / "device";
        copyMatching(attributes, to, hwmonAttribute);
        copyDeviceLink(e.path(), to, into);
    }
    const Names watchdogFiles = oneOf({"identity", "timeout", "bootstatus", "nowayout", "state", "status", "timeleft", "pretimeout"});
    for (const auto& e : fs::directory_iterator(sysfs / "class/watchdog", ec)) {
        copyMatching(e.path(), into / "class/watchdog" / e.path().filename(), watchdogFiles);
        copyDeviceLink(e.path(), into / "class/watchdog" / e.path().filename(), into);
    }
    const Names ledFiles = oneOf({"brightness", "max_brightness"});
    for (const auto& e : fs::directory_iterator(sysfs / "class/leds", ec))
        copyMatching(e.path(), into / "class/leds" / e.path().filename(), ledFiles);
    // An empty folder is enough, because discover only asks whether this path exists.
    if (fs::exists(sysfs / "bus/platform/devices/pcspkr", ec)) fs::create_directories(into / "bus/platform/devices/pcspkr");
    return true;
}

} // namespace hwhost
