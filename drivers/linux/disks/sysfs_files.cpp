#include "sysfs_files.h"

#include <cctype>
#include <charconv>

namespace hostdisks {

std::optional<std::uint64_t> parseUnsigned(const std::string& text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be digits that fit 64 bits: "12a", "-1", " 7" and an empty text all give
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Leading zeros go, so "007" equals "7"; a run of zeros becomes empty.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // Without leading zeros the longer run is the larger number, so md2 precedes md10 with
            // no conversion that could overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        // sdz before sdaa: a shorter run of letters counts first, as the kernel names disks.
        std::size_t ei = i, ej = j;
        while (ei < a.size() && !std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
        while (ej < b.size() && !std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
        std::string la = a.substr(i, ei - i), lb = b.substr(j, ej - j);
        if (la != lb) {
            // Length decides only after the same first two characters: "sdz" precedes "sdaa",
            // while "md" and "nvme" compare as plain text.
            if (la.size() != lb.size() && la.substr(0, 2) == lb.substr(0, 2)) return la.size() < lb.size();
            return la < lb;
        }
        i = ei;
        j = ej;
    }
    // One name is used up here, so "sda" precedes "sda1", and equal names give false as sorting
    // requires.
    return a.size() - i < b.size() - j;
}

} // namespace hostdisks
