// The client side of Control frames: one JSON command to a daemon of the board (the simulator or
// a host's owner) on its socket, one JSON answer.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace board {

// Nothing, with a message for people, when no daemon answers on `socket` or the answer is not JSON;
// a socket this user may not reach is named as such, with the group that may.

std::optional<nlohmann::json> sendControl(const std::filesystem::path& socket, const nlohmann::json& command,
                                          std::string& error);

// "permission denied: PATH (open to the group G: ...)", G the group of the socket or of the first
// folder above it this user may see.
std::string permissionDenied(const std::filesystem::path& path);

} // namespace board
