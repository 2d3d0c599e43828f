// The NVMe health information log (Get Log Page 02h): what a box that boots from NVMe can say of
// its disk's health. It has no ATA attributes or thresholds, so the monitor's SMART records stay
// those of ATA disks; the owner reads it for people (discovery, the exporter).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hostdisks {

struct NvmeHealth {
    std::uint8_t criticalWarning = 0; // bits: spare, temperature, reliability, read-only, backup, PMR
    int temperature = 0;              // composite temperature, degrees C
    int availableSpare = 0;           // percent
    int percentageUsed = 0;           // of the life the maker rates; may pass 100
    std::uint64_t mediaErrors = 0;    // unrecovered data integrity errors (the low 64 of 128 bits)
    std::uint64_t powerOnHours = 0;
};

inline constexpr std::size_t kNvmeLogPageSize = 512;

// Nothing for a page of another size.
std::optional<NvmeHealth> parseNvmeHealth(std::span<const std::uint8_t> page);
// "none", or the warnings set: "available spare below threshold, read-only".
std::string criticalWarningText(std::uint8_t bits);
// "critical warning none, 50 C, 0 % used, 100 % spare, 0 media errors, 12 hours on"
std::string nvmeHealthText(const NvmeHealth& h);

} // namespace hostdisks
