// A redacted copy of what the owner reads from a host's sysfs (hwmon, watchdogs, GPIO chip
// names, LEDs), written as a fixture tree: a user's box replays in a test or goes with a bug report.
// Only the attributes the owner reads are copied, so nothing else of the host leaves it.
#pragma once

#include <filesystem>
#include <string>

namespace hwhost {

bool capture(const std::filesystem::path& sysfs, const std::filesystem::path& into, std::string& error);

} // namespace hwhost
