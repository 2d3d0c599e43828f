// The machine's append-only journals (one JSON object per line) and the hand-over of a request
// to the board simulator as a Notify frame.
#pragma once

#include "win32/base.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace platform::detail {

// A journal that reaches machine.conf "journal.max_size" bytes (0: never) is moved to "<name>.1".
inline constexpr unsigned long kDefaultJournalLimit = 1024 * 1024;

// Appends one line in a single write, so that lines of several processes never interleave, then
// rotates the journal when it has reached its limit.
// Returns false (and reports once) when the journal cannot be written.
bool appendJournal(const std::string& fileName, const nlohmann::json& entry);
// Every well-formed line of the rotated journal and then of the journal, oldest first; a torn or
// foreign line is skipped.
std::vector<nlohmann::json> readJournal(const std::string& fileName);
std::string dumpJson(const nlohmann::json& value);

// Sends the request to the simulator of the machine. ERROR_SUCCESS when it accepted the request or
// when no simulator answers (the request then stands on the journal alone); otherwise the error
// code the simulator gave, with which the call is refused.
DWORD notifySimulator(const nlohmann::json& request);

} // namespace platform::detail
