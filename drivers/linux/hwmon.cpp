/*
 * Lists the host's hwmon chips with their voltage, fan and temperature inputs, and gives each chip
 * an id in the style of lm-sensors. scanHwmon() walks the class folder, takes the chip's name and
 * its device and bus links, lets chipId() build the id from them, and collects the channels from
 * the *_input file names. Each call reads sysfs afresh and keeps no chips between calls, so hwmonN
 * numbers in an older result may no longer hold.
 */
#include "hwmon.h"

#include "sysfs.h"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace hwhost {
namespace {

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The width is a minimum: 2624 with width 4 gives "0a40", and longer values are not cut.
std::string hex(unsigned long v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lx", width, v);
    return buf;
}

} // namespace

const char* channelPrefix(ChannelKind kind) {
    switch (kind) {
    case ChannelKind::Voltage: return "in";
    case ChannelKind::Fan: return "fan";
    case ChannelKind::Temperature: return "temp";
    }
    return "";
}

// "temp12" gives Temperature and 12, while "in" and "intrusion0" are refused because digits must
// fill the whole rest. At most four digits are taken, which keeps std::stoi within range.
std::optional<std::pair<ChannelKind, int>> parseChannelName(const std::string& name) {
    for (ChannelKind k : {ChannelKind::Voltage, ChannelKind::Fan, ChannelKind::Temperature}) {
        std::string prefix = channelPrefix(k);
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            allDigits(name.substr(prefix.size())) && name.size() - prefix.size() <= 4)
            return std::pair{k, std::stoi(name.substr(prefix.size()))};
    }
    return std::nullopt;
}

// The pointer leads into this chip's own vector and is valid only while the chip lives and its
// channels are not changed.
const HwmonChannel* HwmonChip::channel(const std::string& n) const {
    for (const auto& c : channels)
        if (c.name == n) return &c;
    return nullptr;
}

std::string chipId(const std::string& name, const std::string& subsystem, const std::string& dev) {
    if (subsystem.empty()) return name + "-virtual-0";
    if (subsystem == "platform" || subsystem == "isa" || subsystem == "of_platform") {
        // "it87.2624": the number after the dot is the I/O address.
        auto dot = dev.rfind('.');
        // Without a numeric suffix the address is 0, which gives an id ending in "-isa-0000".
        unsigned long addr = dot != std::string::npos && allDigits(dev.substr(dot + 1)) ? std::stoul(dev.substr(dot + 1)) : 0;
        return name + "-isa-" + hex(addr, 4);
    }
    unsigned domain = 0, bus = 0, slot = 0, func = 0, nr = 0, addr = 0, a = 0, b = 0;
    // The address packs domain, bus, slot and function into one number: "0000:00:18.3" gives (0x18
    // << 3) + 3 = 0xc3, so the id ends in "-pci-00c3".
    if (subsystem == "pci" && std::sscanf(dev.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &func) == 4)
        return name + "-pci-" + hex((domain << 16) + (bus << 8) + (slot << 3) + func, 4);
    if (subsystem == "i2c" && std::sscanf(dev.c_str(), "%u-%x", &nr, &addr) == 2)
        return name + "-i2c-" + std::to_string(nr) + "-" + hex(addr, 2);
    if (subsystem == "spi" && std::sscanf(dev.c_str(), "spi%u.%u", &nr, &addr) == 2)
        return name + "-spi-" + std::to_string(nr) + "-" + hex(addr, 1);
    if (subsystem == "scsi" && std::sscanf(dev.c_str(), "%u:%u:%u:%x", &nr, &a, &b, &addr) == 4)
        return name + "-scsi-" + std::to_string(nr) + "-" + hex(addr, 1);
    // No address is taken from these names, so two such chips with the same name share an id and
    // differ only in `device`.
    if (subsystem == "acpi" || subsystem == "hid" || subsystem == "mdio_bus")
        return name + "-" + subsystem + "-0";
    // Reached by an unlisted bus and by a device name that did not fit its bus's pattern.
    return name + "-virtual-0";
}

std::vector<HwmonChip> scanHwmon(const fs::path& sysfsRoot) {
    std::vector<HwmonChip> chips;
    std::error_code ec;
    static const std::regex inputFile(R"(^((in|fan|temp)\d{1,4})_input$)");
    // With the error code, a class folder that cannot be opened yields an empty list and no
    // exception.
    for (const auto& entry : fs::directory_iterator(sysfsRoot / "class/hwmon", ec)) {
        HwmonChip chip;
        chip.hwmon = entry.path().filename().string();
        fs::path dir = entry.path();
        // Old drivers keep their attributes in the device's folder.
        auto name = readAttribute(dir / "name");
        if (!name) {
            name = readAttribute(dir / "device/name");
            dir = dir / "device";
        }
        if (!name) continue;
        chip.dir = dir;
        chip.name = *name;
        std::string devName = linkName(entry.path() / "device");
        std::string subsystem = devName.empty() ? "" : linkName(entry.path() / "device/subsystem");
        // Combines bus and device, as in "platform/it87.2624"; a chip without a device link keeps
        // this empty.
        if (!devName.empty()) chip.device = (subsystem.empty() ? "" : subsystem + "/") + devName;
        chip.id = chipId(chip.name, subsystem, devName);
        std::error_code ec2;
        for (const auto& f : fs::directory_iterator(dir, ec2)) {
            std::smatch m;
            std::string fname = f.path().filename().string();
            if (!std::regex_match(fname, m, inputFile)) continue;
            auto parsed = parseChannelName(m[1]);
            if (!parsed) continue;
            HwmonChannel c;
            c.name = m[1];
            c.kind = parsed->first;
            c.number = parsed->second;
            c.label = readAttribute(dir / (c.name + "_label")).value_or("");
            chip.channels.push_back(std::move(c));
        }
        // Sorting by number and not by text puts in2 before in10.
        std::sort(chip.channels.begin(), chip.channels.end(), [](const HwmonChannel& a, const HwmonChannel& b) {
            return std::pair{static_cast<int>(a.kind), a.number} < std::pair{static_cast<int>(b.kind), b.number};
        });
        chips.push_back(std::move(chip));
    }
    // Directory order is not fixed, so the sort makes the result repeatable; `device` decides
    // between equal ids.
    std::sort(chips.begin(), chips.end(),
              [](const HwmonChip& a, const HwmonChip& b) { return std::tie(a.id, a.device) < std::tie(b.id, b.device); });
    return chips;
}

} // namespace hwhost
