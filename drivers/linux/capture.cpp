/*
 * Copies selected sysfs attributes into a folder with the same layout. capture() checks source and
 * target, then walks the hwmon, watchdog, LED and GPIO folders, where a name pattern per class
 * decides what copyMatching hands to copyAttribute. Device links are made anew, pointing inside
 * the copy. A class folder that cannot be opened counts as empty, and the call still succeeds.
 */
#include "capture.h"

#include "sysfs.h"

#include <fstream>
#include <regex>

namespace hwhost {
namespace {

namespace fs = std::filesystem;

// Reads before it creates anything, so an unreadable attribute leaves neither a file nor a folder
// behind.
bool copyAttribute(const fs::path& from, const fs::path& to) {
    auto text = readAttribute(from);
    if (!text) return false;
    fs::create_directories(to.parent_path());
    std::ofstream(to) << *text << "\n";
    return true;
}

void copyMatching(const fs::path& from, const fs::path& to, const std::regex& names) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        std::string n = e.path().filename().string();
        if (std::regex_match(n, names) && !e.is_directory()) copyAttribute(e.path(), to / n);
    }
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
    // regex_match needs the whole name to fit: temp1_crit passes, temp1_crit_alarm does not.
    static const std::regex hwmonFiles(R"(name|(in|fan|temp|curr|power)\d+_(input|label|min|max|crit|lcrit|enable|alarm))");
    for (const auto& e : fs::directory_iterator(sysfs / "class/hwmon", ec)) {
        fs::path to = into / "class/hwmon" / e.path().filename();
        // Where the entry has no `name` of its own, the attributes are taken from its device
        // folder, but they still land in the hwmon folder of the copy.
        fs::path attributes = fs::exists(e.path() / "name") ? e.path() : e.path() / "device";
        copyMatching(attributes, to, hwmonFiles);
        // The device link and its subsystem give the chip its stable name.
        std::string dev = linkName(e.path() / "device");
        if (dev.empty()) continue;
        std::string subsystem = linkName(e.path() / "device/subsystem");
        fs::path device = into / "devices" / dev;
        fs::create_directories(device);
        if (!subsystem.empty()) {
            // A link cannot be created over an existing one, so removing it first lets a second
            // capture into the same folder renew it. The relative target keeps working when the
            // copy is moved.
            fs::remove(device / "subsystem", ec);
            fs::create_directory_symlink(fs::path("../../bus") / subsystem, device / "subsystem", ec);
        }
        fs::remove(to / "device", ec);
        fs::create_directory_symlink(fs::path("../../../devices") / dev, to / "device", ec);
    }
    static const std::regex watchdogFiles(R"(identity|timeout|bootstatus|nowayout|state|status|timeleft|pretimeout)");
    for (const auto& e : fs::directory_iterator(sysfs / "class/watchdog", ec))
        copyMatching(e.path(), into / "class/watchdog" / e.path().filename(), watchdogFiles);
    static const std::regex ledFiles(R"(brightness|max_brightness)");
    for (const auto& e : fs::directory_iterator(sysfs / "class/leds", ec))
        copyMatching(e.path(), into / "class/leds" / e.path().filename(), ledFiles);
    static const std::regex gpioFiles(R"(label|ngpio)");
    for (const auto& e : fs::directory_iterator(sysfs / "bus/gpio/devices", ec)) {
        fs::path to = into / "bus/gpio/devices" / e.path().filename();
        copyMatching(e.path(), to, gpioFiles);
        copyAttribute(e.path() / "of_node/gpio-line-names", to / "of_node/gpio-line-names");
        // Keeps a chip in the copy even if none of its attributes could be read.
        fs::create_directories(to, ec);
    }
    if (fs::exists(sysfs / "bus/platform/devices/pcspkr", ec)) fs::create_directories(into / "bus/platform/devices/pcspkr");
    return true;
}

} // namespace hwhost
