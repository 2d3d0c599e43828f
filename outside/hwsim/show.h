// The state and the journal as people read them.
#pragma once

#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace hwsim {

void printState(std::ostream& out, const nlohmann::json& state);
// One line: the operation, what was asked, the result and what the answer says ("SetDOut DOUT1 on
// -> ok"); with `hex` the control code and the whole request and reply in hexadecimal.
void printJournalEntry(std::ostream& out, const nlohmann::json& entry, bool hex = false);

} // namespace hwsim
