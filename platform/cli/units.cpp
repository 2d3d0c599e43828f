#include "cli/units.h"

#include <cstdio>
#include <cstdlib>

namespace cli {

std::string volts(int mv) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%03d V", mv < 0 ? "-" : "+", std::abs(mv) / 1000, std::abs(mv) % 1000);
    return buf;
}

std::string rpm(int speed) { return std::to_string(speed) + " rpm"; }

std::string celsius(int degrees) {
    return std::string(degrees >= 0 ? "+" : "").append(std::to_string(degrees)).append(".0 C");
}

} // namespace cli
