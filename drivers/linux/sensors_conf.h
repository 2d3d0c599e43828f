// The user's lm-sensors configuration (sensors3.conf, then sensors.d/* in name order): its
// `chip`, `label`, `compute` and `ignore` statements, so a board's scaling is written once.
// `set` and `bus` are read over: the owner never writes a chip's settings.
#pragma once

#include "expr.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hwhost {

struct FeatureConfig {
    std::optional<std::string> label;
    std::optional<Compute> compute;
    bool ignore = false;
};

class SensorsConfig {
public:
    // Reads <etcRoot>/sensors3.conf and <etcRoot>/sensors.d/*. A statement that cannot be read is
    // left out with a line in `warnings` naming file and line; a missing file is no error.
    static SensorsConfig load(const std::filesystem::path& etcRoot, std::vector<std::string>& warnings);
    void parse(const std::string& text, const std::string& fileName, std::vector<std::string>& warnings);

    // What the statements say of one channel of one chip; a later statement wins.
    FeatureConfig feature(const std::string& chipId, const std::string& channel) const;
    bool empty() const { return statements_.empty(); }

private:
    struct Statement {
        std::vector<std::string> chips;  // the patterns of the enclosing `chip` statement
        std::string kind;                // "label", "compute", "ignore"
        std::string feature;
        std::string label;
        std::optional<Compute> compute;
    };
    std::vector<Statement> statements_;
};

} // namespace hwhost
