// Reading the kernel's attribute files: one value per file, text, read at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hwhost {

namespace fs = std::filesystem;

// The file's text without the trailing newline, or nothing (errno set) when it cannot be read.
std::optional<std::string> readAttribute(const fs::path& file);
// A whole decimal integer with optional sign and surrounding blanks; nothing for anything else.
std::optional<long long> parseInteger(const std::string& text);
// The last component of a symbolic link's target ("../../devices/platform/it87.2624" gives
// "it87.2624"), or empty when `link` is no link.
std::string linkName(const fs::path& link);

} // namespace hwhost
