/*
 * Turns configuration text into a flat list of statements and answers lookups by walking that list
 * from start to end. load hands one file after another to parse, which appends, so the order of
 * files and lines decides which statement wins. The chip patterns in force are local to one parse
 * call and copied into each statement, so a chip line does not reach into the next file.
 */
#include "sensors_conf.h"

#include "words.h"

#include <algorithm>
#include <fnmatch.h>
#include <fstream>
#include <sstream>

namespace hwhost {

namespace fs = std::filesystem;

SensorsConfig SensorsConfig::load(const fs::path& etcRoot, std::vector<std::string>& warnings) {
    SensorsConfig config;
    std::vector<fs::path> files{etcRoot / "sensors3.conf"};
    std::vector<fs::path> extra;
    std::error_code ec;
    // With the error code, a missing sensors.d gives an empty loop instead of an exception.
    for (const auto& e : fs::directory_iterator(etcRoot / "sensors.d", ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') extra.push_back(e.path());
    // Directory order is unspecified; sorting fixes which file's statements come later and so win.
    std::sort(extra.begin(), extra.end());
    files.insert(files.end(), extra.begin(), extra.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        config.parse(ss.str(), f.string(), warnings);
    }
    return config;
}

void SensorsConfig::parse(const std::string& text, const std::string& fileName, std::vector<std::string>& warnings) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::vector<std::string> chips;
    auto warn = [&](const std::string& what) { warnings.push_back(fileName + ":" + std::to_string(number) + ": " + what); };
    while (std::getline(in, line)) {
        ++number;
        std::string error;
        auto words = splitWords(line, error);
        if (!words) {
            warn(error);
            continue;
        }
        if (words->empty()) continue;
        const std::string& kind = (*words)[0];
        if (kind == "chip") {
            // The new patterns replace the old ones. A bare chip line leaves none, so the
            // statements below it are refused until the next chip line.
            chips.assign(words->begin() + 1, words->end());
            if (chips.empty()) warn("chip without a name");
            continue;
        }
        if (kind == "set" || kind == "bus") continue;
        if (kind != "label" && kind != "compute" && kind != "ignore") {
            warn("unknown statement '" + kind + "'");
            continue;
        }
        if (chips.empty()) {
            warn(kind + " outside a chip statement");
            continue;
        }
        if (words->size() < 2) {
            warn(kind + " without a feature");
            continue;
        }
        Statement s{chips, kind, (*words)[1], {}, {}};
        if (kind == "label") {
            if (words->size() != 3) {
                warn("label needs a feature and one text");
                continue;
            }
            s.label = (*words)[2];
        } else if (kind == "compute") {
            // The expressions are the rest of the line, quotes and all.
            std::string rest;
            // Index 2 is the first word after the feature; later words get one blank before them,
            // so a, b and c become "a b c".
            for (std::size_t i = 2; i < words->size(); ++i) rest += (i > 2 ? " " : "") + (*words)[i];
            s.compute = parseCompute(rest, error);
            if (!s.compute) {
                warn(error);
                continue;
            }
        }
        statements_.push_back(std::move(s));
    }
}

FeatureConfig SensorsConfig::feature(const std::string& chipId, const std::string& channel) const {
    FeatureConfig f;
    for (const auto& s : statements_) {
        if (s.feature != channel) continue;
        // The patterns are shell globs: "it8728-*" matches "it8728-isa-0a40". The feature name
        // above must be equal.
        bool matches = std::any_of(s.chips.begin(), s.chips.end(),
                                   [&](const std::string& p) { return ::fnmatch(p.c_str(), chipId.c_str(), 0) == 0; });
        if (!matches) continue;
        // Label and compute are overwritten separately, so they may come from different
        // statements; no later statement takes an ignore back.
        if (s.kind == "label") f.label = s.label;
        else if (s.kind == "compute") f.compute = s.compute;
        else f.ignore = true;
    }
    return f;
}

} // namespace hwhost
