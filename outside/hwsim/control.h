// The daemon's side of the control commands: JSON in, JSON out (docs/hwsim.md lists them).
#pragma once

#include "model.h"
#include "session.h"
#include "hwsim.h"

#include <nlohmann/json.hpp>

#include <string>

namespace hwsim {

class Control final : public ControlHandler {
public:
    explicit Control(Model& sim) : sim_(sim) {}

    // Never throws: a bad command gets {"ok": false, "error": "..."}. The reply always fits one frame.
    std::string handle(const std::string& text) override;
    bool shutdownRequested() const override { return shutdown_; }

    // The state document of `hwsim show --json`.
    static nlohmann::json state(const Model& sim);

private:
    nlohmann::json run(const nlohmann::json& cmd);

    Model& sim_;
    bool shutdown_ = false;
};

nlohmann::json journalEntryJson(const JournalEntry& e);

} // namespace hwsim
