// Reading the kernel's text files under the configured roots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hostdisks {

// The roots every host path hangs under: "/sys" and "/dev" on a real box, fixture trees in tests.
struct HostRoots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};

// The first line of a sysfs attribute without its line end and surrounding blanks; nothing when it
// cannot be read. Attributes are small: at most 4 KiB is read.
std::optional<std::string> readAttribute(const std::filesystem::path& file);
std::optional<std::uint64_t> parseUnsigned(const std::string& text);

// Sorts names as people count: sda, sdb, ..., sdz, sdaa; nvme0n1 before nvme1n1; md2 before md10.
bool naturalLess(const std::string& a, const std::string& b);

} // namespace hostdisks
