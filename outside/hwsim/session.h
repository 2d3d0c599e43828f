// One client connection of the daemon, without the socket: bytes in, reply bytes out. A connection
// opens at most one device (one handle), and may send notifications and control commands at any time.
#pragma once

#include "simulator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hwsim {

class Control;

class Session {
public:
    Session(Simulator& sim, Control& control) : sim_(sim), control_(control) {}

    // Takes the bytes received and appends the encoded replies to `out`. Returns false when the
    // client broke the protocol and the connection must be closed (what was answered before stands).
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
    Simulator& sim_;
    Control& control_;
    std::vector<std::uint8_t> buffer_;
    std::optional<std::string> device_;
};

} // namespace hwsim
