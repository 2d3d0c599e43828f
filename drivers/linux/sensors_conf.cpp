/*
 * Gathers the label, compute and ignore statements of an lm-sensors configuration and answers what
 * they say of one channel. load picks the files and hands each text to parse, which has statements
 * join continued lines and appends the usable results to statements_; feature then scans that
 * list. Files must be parsed lowest precedence first, as the scan lets later labels and computes
 * overwrite earlier ones. A bad statement or an unreadable file adds a line to errors and is left
 * out, and reading goes on.
 */
#include "sensors_conf.h"

#include "mapping.h"
#include "words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hwhost {

namespace fs = std::filesystem;

namespace {

// The whole file, or nothing with errno set.
std::optional<std::string> readText(const fs::path& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    // Saved because close may change errno, which the caller reports.
    int saved = errno;
    ::close(fd);
    if (n < 0) {
        errno = saved;
        return std::nullopt;
    }
    return text;
}

// The statements of a text by the line each starts on, continued lines joined: lm-sensors' lexer
// takes a backslash at the end of a line, outside a comment and a string, for a blank.
std::vector<std::pair<int, std::string>> statements(const std::string& text) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(text);
    std::string line, joined;
    int number = 0, first = 0;
    while (std::getline(in, line)) {
        ++number;
        // joined is empty only when no continuation is pending, so first stays at the line where
        // the statement began.
        if (joined.empty()) first = number;
        bool quoted = false, comment = false;
        for (std::size_t i = 0; i < line.size() && !comment; ++i) {
            // Within a string a backslash takes the next character with it, so \" does not end the
            // string.
            if (quoted && line[i] == '\\')
                ++i;
            else if (line[i] == '"')
                quoted = !quoted;
            else if (!quoted && line[i] == '#')
                comment = true;
        }
        // Blanks and a carriage return after the backslash do not stop it from continuing the
        // line.
        std::size_t end = line.find_last_not_of(" \t\r");
        if (!quoted && !comment && end != std::string::npos && line[end] == '\\') {
            joined += line.substr(0, end) + " ";
            continue;
        }
        out.emplace_back(first, joined + line);
        joined.clear();
    }
    // A text that ends in a continued line still yields its last statement.
    if (!joined.empty()) out.emplace_back(first, joined);
    return out;
}

} // namespace

SensorsConfig SensorsConfig::load(const fs::path& etcRoot, std::vector<std::string>& errors) {
    SensorsConfig config;
    auto readFile = [&](const fs::path& f) {
        if (auto text = readText(f))
            config.parse(*text, f.string(), errors);
        else
            errors.push_back(cannotRead(f, errno));
    };
    struct stat st {};
    fs::path main = etcRoot / "sensors3.conf";
    // Only a missing sensors3.conf gives way to sensors.conf. One that exists but cannot be
    // reached, as in a symlink loop, stays chosen and is reported.
    if (::stat(main.c_str(), &st) != 0 && errno == ENOENT) main = etcRoot / "sensors.conf";
    if (::stat(main.c_str(), &st) == 0 || errno != ENOENT) readFile(main);

    fs::path dir = etcRoot / "sensors.d";
    std::vector<fs::path> extra;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), endIt;
    if (ec && ec != std::errc::no_such_file_or_directory) errors.push_back(cannotRead(dir, ec.value()));
    for (; !ec && it != endIt; it.increment(ec)) {
        const fs::path p = it->path();
        if (p.filename().string()[0] == '.') continue;
        // stat follows links, so a link to a regular file is read and a dangling one is an error;
        // directories are passed over silently.
        if (::stat(p.c_str(), &st) != 0)
            errors.push_back(cannotRead(p, errno));
        else if (S_ISREG(st.st_mode))
            extra.push_back(p);
    }
    // Directory order is unspecified, and the order decides which statement wins: a label in
    // 20-b.conf replaces the one in 10-a.conf.
    std::sort(extra.begin(), extra.end());
    for (const auto& f : extra)
        readFile(f);
    return config;
}

void SensorsConfig::parse(const std::string& text, const std::string& fileName,
                          std::vector<std::string>& errors) {
    // Holds until the next chip statement and starts empty on each call, so a file cannot add to
    // the chip section of the one before.
    std::vector<std::string> chips;
    int number = 0;
    auto fail = [&](const std::string& what) {
        errors.push_back(fileName + ":" + std::to_string(number) + ": " + what);
    };
    for (const auto& [first, line] : statements(text)) {
        number = first;
        std::string error;
        auto words = splitWords(line, error);
        if (!words) {
            fail(error);
            continue;
        }
        if (words->empty()) continue;
        const std::string& kind = (*words)[0];
        if (kind == "chip") {
            chips.assign(words->begin() + 1, words->end());
            if (chips.empty()) fail("chip without a name");
            continue;
        }
        if (kind == "set" || kind == "bus") continue;
        if (kind != "label" && kind != "compute" && kind != "ignore") {
            fail("unknown statement '" + kind + "'");
            continue;
        }
        if (chips.empty()) {
            fail(kind + " outside a chip statement");
            continue;
        }
        if (words->size() < 2) {
            fail(kind + " without a feature");
            continue;
        }
        // Takes a copy of the patterns, as the next chip statement replaces the list.
        Statement s{chips, kind, (*words)[1], {}, {}};
        if (kind == "label") {
            if (words->size() != 3) {
                fail("label needs a feature and one text");
                continue;
            }
            s.label = (*words)[2];
        } else if (kind == "compute") {
            // The expressions are the rest of the line, quotes and all.
            std::string rest;
            for (std::size_t i = 2; i < words->size(); ++i) rest += (i > 2 ? " " : "") + (*words)[i];
            s.compute = parseCompute(rest, error);
            if (!s.compute) {
                fail(error);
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
        // One matching pattern is enough: "it87-*" covers "it87-isa-0a40". An fnmatch error counts
        // as no match.
        bool matches = std::any_of(s.chips.begin(), s.chips.end(),
                                   [&](const std::string& p) { return ::fnmatch(p.c_str(), chipId.c_str(), 0) == 0; });
        if (!matches) continue;
        // The scan runs to the end, so label and compute may come from different statements. An
        // ignore is not undone by a later statement.
        if (s.kind == "label") f.label = s.label;
        else if (s.kind == "compute") f.compute = s.compute;
        else f.ignore = true;
    }
    return f;
}

} // namespace hwhost
