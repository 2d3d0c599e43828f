// Reading the kernel's text files under the configured roots.
#pragma once

#include "sysfs.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hostdisks {

// The owner's roots and reader: the disks hang under the same sysfs and dev as its other hardware,
// and their attributes hold one value each, a single line (padded in "stat").
using hwhost::readAttributeLine;
using hwhost::Roots;
std::optional<std::uint64_t> parseUnsigned(const std::string& text);

// Sorts names as people count: sda, sdb, ..., sdz, sdaa; nvme0n1 before nvme1n1; md2 before md10.
bool naturalLess(const std::string& a, const std::string& b);

} // namespace hostdisks
