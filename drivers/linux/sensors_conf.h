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
    // Reads <etcRoot>/sensors3.conf (sensors.conf where there is none, as lm-sensors does) and the
    // regular files of <etcRoot>/sensors.d in name order, dot files left out. A statement that
    // cannot be read, and a file that cannot (a symlink loop, no permission), is a line in
    // `errors` naming file and line, and is left out: lm-sensors refuses such a configuration, and
    // so does the owner. Missing files are no error.
    static SensorsConfig load(const std::filesystem::path& etcRoot, std::vector<std::string>& errors);
    // The grammar is lm-sensors': a backslash that ends a line outside a comment or string
    // continues the statement on the next line.
    void parse(const std::string& text, const std::string& fileName, std::vector<std::string>& errors);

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
