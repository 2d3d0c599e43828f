// Scenario files as people write them: any text is refused as bad JSON or with a ScenarioError, or
// loads into a board that writes back as a scenario loading to the same board.
#include "scenario.h"

#include "platform/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json doc = platform::parseJsonOrDiscarded({reinterpret_cast<const char*>(data), size});
    if (doc.is_discarded()) return 0;
    hwsim::Board board;
    try {
        board = hwsim::fromJson(doc);
    } catch (const hwsim::ScenarioError&) {
        return 0;
    }
    const nlohmann::json written = hwsim::toJson(board);
    try {
        if (hwsim::toJson(hwsim::fromJson(written)) != written) __builtin_trap();
    } catch (const hwsim::ScenarioError&) {
        __builtin_trap(); // a board the simulator holds must be one it can load again
    }
    return 0;
}
