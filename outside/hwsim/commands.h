// What the hwsim commands do, apart from parsing their command line.
#pragma once

#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hwsim {

// A mistake of the person at the command line: one line on stderr, exit code 2. Anything else that
// fails (no daemon, a refusal, a file that cannot be read) is a std::runtime_error, exit code 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends a command to the daemon; throws std::runtime_error when it does not answer or refuses.
nlohmann::json call(const nlohmann::json& cmd);
// Applies a scenario fragment to the present board.
void patch(const nlohmann::json& doc);
bool parseSwitch(const std::string& text);
int sensorItem(const std::string& name);
// A reading typed by a person: volts for voltages (or with "mV"), rpm, degrees C; or a raw count.
int rawFromText(int item, const std::string& text, bool raw);
nlohmann::json readFile(const std::string& path);
// Where scenario names are looked up: the installed share/sysmon/scenarios, then the source tree's.
std::vector<std::filesystem::path> scenarioFolders(const char* argv0);
// A scenario given as "-" (standard input), inline JSON ('{...}'), a file, or the name of one in `folders`.
nlohmann::json readScenario(const std::string& what, const std::vector<std::filesystem::path>& folders);
// What `hwsim mirror` was given; empty or unset fields stay as they are.
struct MirrorOptions {
    std::string present, status, master, slave;
    std::optional<int> port, active;
    std::optional<double> progress; // percent of a rebuild
    bool access = false;
};
nlohmann::json mirrorChange(const MirrorOptions& o);

// With `tcpPort`, the devices are also served on loopback TCP (SocketServer::listenTcp).
int serve(const nlohmann::json* scenario, bool manualClock, std::size_t journalSize, unsigned tcpPort = 0);
// What `hwsim journal` keeps; an empty field lets every entry through.
struct JournalFilter {
    std::string device;    // the device name, any case ("hwsentry", "Scsi2:")
    std::string operation; // a part of the operation's name ("Volt", "ArrayStatus")
    std::string kind;      // ioctl, open, control, notify, ...
    bool matches(const nlohmann::json& entry) const;
};
// How `hwsim journal` prints an entry: a readable line, the line with the whole exchange in hex, JSON.
enum class JournalFormat { Lines, Hex, Json };
void journal(std::uint64_t since, std::size_t limit, JournalFormat format, bool follow, const JournalFilter& filter = {});

} // namespace hwsim
