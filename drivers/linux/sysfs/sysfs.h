// Reading the kernel's attribute files: one value per file, text, read at once. Shared by the owner
// and its disks, on the host's roots or on a fixture tree's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hwhost {

namespace fs = std::filesystem;

// The roots every host path hangs under: the real ones on a box, fixture trees in tests.
struct Roots {
    fs::path sys = "/sys";
    fs::path dev = "/dev";
    fs::path etc = "/etc";   // where sensors3.conf and sensors.d live
    fs::path proc = "/proc"; // to name who holds a busy watchdog
};

// The file's text without the trailing newline, or nothing (errno set) when it cannot be read: a
// missing file, or a read error such as ENODEV from a device that has gone away. Attribute files
// hold one page at most, and one read returns it.
std::optional<std::string> readAttribute(const fs::path& file);
// The first line of readAttribute's text, blanks around it dropped: for attributes of one value
// that some kernels pad ("  12345 ...").
std::optional<std::string> readAttributeLine(const fs::path& file);
// A whole decimal integer with optional sign and surrounding blanks; nothing for anything else.
std::optional<long long> parseInteger(const std::string& text);
// The last component of a symbolic link's target ("../../devices/platform/it87.2624" gives
// "it87.2624"), or empty when `link` is no link.
std::string linkName(const fs::path& link);

} // namespace hwhost
