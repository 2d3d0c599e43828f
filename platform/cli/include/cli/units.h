// One text per quantity in every tool: volts with three decimals and a sign, rpm, degrees C.
#pragma once

#include <string>

namespace cli {

std::string volts(int millivolts); // "+3.296 V", "-11.962 V"
std::string rpm(int speed);        // "2900 rpm"
std::string celsius(int degrees);  // "+45.0 C"

} // namespace cli
