// What every program of the project does around its own command line, as Linux programs do:
// --help and --version on stdout with exit 0, usage errors as one line on stderr with exit 2,
// runtime errors as one line on stderr with a documented code.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Exit codes shared by every program (docs/programs.md).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // the work could not be done; the message says why
inline constexpr int kExitUsage = 2;   // the command line is wrong
inline constexpr int kExitConfig = 3;  // the machine's configuration (machine.conf) is malformed

// The project's version, the same for every program.
std::string version();
// "hwsim (System Monitor) 0.1.0", the first line of --version.
std::string versionLine(std::string_view program);
// The program's name from argv[0]: the last path component.
std::string programName(const char* argv0);

// "hwsim: unknown option '--x' (try 'hwsim --help')" on stderr; returns kExitUsage.
int usageError(std::string_view program, std::string_view message);
// "hwsim: message" on stderr; returns `code`.
int failure(std::string_view program, std::string_view message, int code = kExitFailure);

} // namespace cli
