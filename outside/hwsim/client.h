// The command-line side of the control commands: one connection to the daemon per command.
#pragma once

#include "control_client.h"
#include "hwsim.h"

#include "platform/machine.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace hwsim {

// Sends one command to the simulator of the machine in force and returns its answer, or nothing
// with `error` set when no simulator answers.
inline std::optional<nlohmann::json> sendControl(const nlohmann::json& command, std::string& error) {
    auto reply = board::sendControl(platform::deviceSocketPath(), command, error);
    if (reply) return reply;
    // A socket this user may not reach is not a simulator that is missing.
    if (std::string denied = platform::machineAccessDenied({"hwsim.sock"}); !denied.empty())
        error = denied;
    else if (error.rfind("nothing is serving", 0) == 0)
        error += " (start a simulator with: hwsim serve)";
    return reply;
}

} // namespace hwsim
