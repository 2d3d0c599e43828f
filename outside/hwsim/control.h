// The daemon's side of the control commands: JSON in, JSON out (docs/hwsim.md lists them).
#pragma once

#include "simulator.h"

#include <nlohmann/json.hpp>

#include <string>

namespace hwsim {

class Control {
public:
    explicit Control(Simulator& sim) : sim_(sim) {}

    // Never throws: a bad command gets {"ok": false, "error": "..."}. The reply always fits one frame.
    std::string handle(const std::string& text);
    bool shutdownRequested() const { return shutdown_; }

    // The state document of `hwsim show --json`.
    static nlohmann::json state(const Simulator& sim);

private:
    nlohmann::json run(const nlohmann::json& cmd);

    Simulator& sim_;
    bool shutdown_ = false;
};

nlohmann::json journalEntryJson(const JournalEntry& e);

} // namespace hwsim
