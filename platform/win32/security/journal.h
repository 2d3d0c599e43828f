// The machine's append-only journals (one JSON object per line) and the hand-over of a request
// to the board simulator as a Notify frame.
#pragma once

#include "win32/base.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace platform::detail {

// Appends one line in a single write, so that lines of several processes never interleave.
// Returns false (and reports once) when the journal cannot be written.
bool appendJournal(const std::string& fileName, const nlohmann::json& entry);
// Every well-formed line of the journal, oldest first; a torn or foreign line is skipped.
std::vector<nlohmann::json> readJournal(const std::string& fileName);
std::string dumpJson(const nlohmann::json& value);

// Sends the request to the simulator of the machine. ERROR_SUCCESS when it accepted the request or
// when no simulator answers (the request then stands on the journal alone); otherwise the error
// code the simulator gave, with which the call is refused.
DWORD notifySimulator(const nlohmann::json& request);

} // namespace platform::detail
