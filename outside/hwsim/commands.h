// What the hwsim commands do, apart from parsing their command line.
#pragma once

#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace hwsim {

// A mistake of the person at the command line, or a refusal of the daemon: one line on stderr.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends a command to the daemon; throws UsageError when it does not answer or refuses.
nlohmann::json call(const nlohmann::json& cmd);
// Applies a scenario fragment to the present board.
void patch(const nlohmann::json& doc);
bool parseSwitch(const std::string& text);
int sensorItem(const std::string& name);
// A reading typed by a person: volts for voltages (or with "mV"), rpm, degrees C; or a raw count.
int rawFromText(int item, const std::string& text, bool raw);
nlohmann::json readFile(const std::string& path);
nlohmann::json mirrorChange(const std::string& present, std::optional<int> port, const std::string& status,
                            std::optional<int> active, const std::string& master, const std::string& slave, bool access);

int serve(const std::string& scenarioFile, bool manualClock);
void journal(std::uint64_t since, std::size_t limit, bool asJson, bool follow);

} // namespace hwsim
