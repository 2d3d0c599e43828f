// The command-line side of the control commands: one connection to the daemon per command.
#pragma once

#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace hwsim {

// Sends one command to the daemon of the machine in force and returns its answer, or nothing with
// `error` set when no daemon answers.
std::optional<nlohmann::json> sendControl(const nlohmann::json& command, std::string& error);

} // namespace hwsim
