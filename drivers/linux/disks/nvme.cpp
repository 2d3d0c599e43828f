#include "nvme.h"

namespace hostdisks {
namespace {

std::uint64_t little(std::span<const std::uint8_t> page, std::size_t at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = bytes; i-- > 0;)
        v = v << 8 | page[at + i];
    return v;
}

// 128-bit counters beyond 64 bits are more than any disk counts: the top half is read as saturation.
std::uint64_t counter(std::span<const std::uint8_t> page, std::size_t at) {
    return little(page, at + 8, 8) != 0 ? UINT64_MAX : little(page, at, 8);
}

} // namespace

std::optional<NvmeHealth> parseNvmeHealth(std::span<const std::uint8_t> page) {
    if (page.size() != kNvmeLogPageSize) return std::nullopt;
    NvmeHealth h;
    h.criticalWarning = page[0];
    h.temperature = static_cast<int>(little(page, 1, 2)) - 273; // kelvins
    h.availableSpare = page[3];
    h.percentageUsed = page[5];
    h.powerOnHours = counter(page, 128);
    h.mediaErrors = counter(page, 160);
    return h;
}

std::string criticalWarningText(std::uint8_t bits) {
    static const char* const kBits[] = {"available spare below threshold",
                                        "temperature beyond a threshold",
                                        "reliability degraded",
                                        "read-only",
                                        "volatile memory backup failed",
                                        "persistent memory read-only"};
    std::string out;
    for (int b = 0; b < 8; ++b)
        if (bits & (1u << b))
            out += (out.empty() ? "" : ", ") +
                   std::string(b < 6 ? kBits[b] : "reserved bit " + std::to_string(b));
    return out.empty() ? "none" : out;
}

std::string nvmeHealthText(const NvmeHealth& h) {
    return "critical warning " + criticalWarningText(h.criticalWarning) + ", " +
           std::to_string(h.temperature) + " C, " + std::to_string(h.percentageUsed) + " % used, " +
           std::to_string(h.availableSpare) + " % spare, " + std::to_string(h.mediaErrors) +
           " media errors, " + std::to_string(h.powerOnHours) + " hours on";
}

} // namespace hostdisks
