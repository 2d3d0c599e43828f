/*
 * Matches the whole text first against the date form, then against the age form, and throws when
 * it fits neither.
 */
#include "time_filter.h"

#include <ctime>
#include <regex>
#include <stdexcept>

namespace hwevents {

std::string parseTimeBound(const std::string& text, std::chrono::system_clock::time_point now) {
    static const std::regex absolute(R"((\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2}(?::\d{2})?))?)");
    static const std::regex age(R"((\d{1,6})([smhd]))");
    std::smatch m;
    // The separator lies outside both groups, so a 'T' comes out as a blank; a bare date leaves
    // the second group unmatched.
    if (std::regex_match(text, m, absolute)) return m[2].matched ? m[1].str() + " " + m[2].str() : m[1].str();
    if (std::regex_match(text, m, age)) {
        long long n = std::stoll(m[1].str());
        // "2h" gives 2 * 3600 = 7200 seconds; the pattern leaves only d for the last case.
        long long unit = m[2] == "s" ? 1 : m[2] == "m" ? 60 : m[2] == "h" ? 3600 : 86400;
        std::time_t t = std::chrono::system_clock::to_time_t(now - std::chrono::seconds(n * unit));
        std::tm tm{};
        localtime_r(&t, &tm);
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
        return out;
    }
    throw std::invalid_argument("not a time: '" + text + "' (use YYYY-MM-DD[ HH:MM[:SS]] or an age like 30m)");
}

} // namespace hwevents
