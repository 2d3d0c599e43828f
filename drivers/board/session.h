// One client connection of the daemon, without the socket: bytes in, reply bytes out. A connection
// opens at most one device (one handle), and may send notifications and control commands at any time.
#pragma once

#include "model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

// The owner's own commands (Control frames): JSON text in, JSON text out. Never throws.
class ControlHandler {
public:
    virtual ~ControlHandler() = default;
    virtual std::string handle(const std::string& text) = 0;
    // True once a command asked the daemon to end.
    virtual bool shutdownRequested() const { return false; }
};

class Session {
public:
    Session(Model& sim, ControlHandler& control) : sim_(sim), control_(control) {}

    // Takes the bytes received and appends the encoded replies to `out`. Returns false when the
    // client broke the protocol and the connection must be closed (what was answered before stands).
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
    Model& sim_;
    ControlHandler& control_;
    std::vector<std::uint8_t> buffer_;
    std::optional<std::string> device_;
};

} // namespace board
