// Scenarios: the board as JSON (docs/hwsim.md has the schema). Loading overlays a document on a base
// board, so a file need only name what differs from the default scenario.
#pragma once

#include "board.h"
#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace hwsim {

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

nlohmann::json toJson(const Board& board);
// Throws ScenarioError naming the offending path ("sensors.v12.raw: ...") on a value of the wrong
// type or range, or an unknown key.
Board fromJson(const nlohmann::json& doc, Board base = defaultBoard());

// Names people use for the mirror's numbers (and the numbers themselves as text).
std::optional<int> arrayStatusFromName(const std::string& name);
std::optional<int> diskTypeFromName(const std::string& name);
std::optional<int> diskStateFromName(const std::string& name);
// A control code: decimal or 0x-prefixed hexadecimal.
std::optional<std::uint32_t> parseCode(const std::string& text);
std::string hexCode(std::uint32_t code);

} // namespace hwsim
