// JSON text from outside (scenario files, control frames, automation requests, journals) parsed
// with a bound on nesting, so that no document can drive the code that walks it into its depth.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

namespace platform {

// Far beyond any document of the project (a scenario nests four levels).
inline constexpr int kMaxJsonDepth = 64;

class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep() : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}
};

// As nlohmann::json::parse(text): throws on malformed text, JsonTooDeep on deeper nesting.
inline nlohmann::json parseJson(std::string_view text) {
    return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth >= kMaxJsonDepth) throw JsonTooDeep(); // the outermost value is at depth 0
        return true;
    });
}

// As nlohmann::json::parse(text, nullptr, false): a discarded value for malformed or too deep text.
inline nlohmann::json parseJsonOrDiscarded(std::string_view text) {
    try {
        return parseJson(text);
    } catch (const std::exception&) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

} // namespace platform
