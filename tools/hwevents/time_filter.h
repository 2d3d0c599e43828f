// The time bounds a person types, as the event log's time texts.
#pragma once

#include <chrono>
#include <string>

namespace hwevents {

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS" (a 'T' may stand for the blank) stay
// as they are; an age "30s", "15m", "2h" or "1d" becomes the local time that long before `now`.
// Throws std::invalid_argument for anything else.
std::string parseTimeBound(const std::string& text,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace hwevents
