#include "cli/program.h"

#include <cstdio>
#include <string>

namespace cli {

namespace {

// One write per line, so that lines of several programs sharing a terminal do not interleave.
void errorLine(const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string version() { return SM_VERSION; }

std::string versionLine(std::string_view program) {
    return std::string(program) + " (System Monitor) " + version();
}

std::string programName(const char* argv0) {
    std::string p = argv0 ? argv0 : "";
    return p.substr(p.find_last_of('/') + 1);
}

int usageError(std::string_view program, std::string_view message) {
    std::string p(program);
    errorLine(p + ": " + std::string(message) + " (try '" + p + " --help')");
    return kExitUsage;
}

int failure(std::string_view program, std::string_view message, int code) {
    errorLine(std::string(program) + ": " + std::string(message));
    return code;
}

} // namespace cli
