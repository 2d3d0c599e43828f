// The state and the journal as people read them.
#pragma once

#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace hwsim {

void printState(std::ostream& out, const nlohmann::json& state);
void printJournalEntry(std::ostream& out, const nlohmann::json& entry);

} // namespace hwsim
