// One client connection of the daemon, without the socket: bytes in, reply bytes out. A connection
// opens at most one device (one handle), and may send notifications and control commands at any time.
#pragma once

#include "model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace board {

// Who is at the other end of a connection, as the kernel vouches for it; -1 where not known.
struct Peer {
    long uid = -1, gid = -1, pid = -1;
    std::vector<long> groups; // the supplementary groups
};

// The peer of a connected Unix socket.
Peer peerOf(int fd);

// The owner's own commands (Control frames): JSON text in, JSON text out. Never throws.
class ControlHandler {
public:
    virtual ~ControlHandler() = default;
    virtual std::string handle(const std::string& text) = 0;
    // The same from a connection: `peer` sent it.
    virtual std::string handleFrom(const std::string& text, const Peer&) { return handle(text); }
    // Whether `peer` may send requests that change what the hardware does (actsOnHardware); the
    // others are refused with ERROR_ACCESS_DENIED. Reading is open to whoever may connect.
    virtual bool mayAct(const Peer&) const { return true; }
    // True once a command asked the daemon to end.
    virtual bool shutdownRequested() const { return false; }
};

// Whether a request changes what the hardware does (outputs, latches, the watchdog, the buzzer,
// a disk's standby or SMART switch) rather than only reading it. A request not known to read is
// taken to act.
bool actsOnHardware(std::uint32_t code, const std::vector<std::uint8_t>& in);

class HostDevices;
class ReadingsPage;

class Session {
public:
    // With `host`, the devices it claims are served by it and the others by the board.
    // With `page`, a client that opens the monitoring driver is offered the readings page.
    Session(Model& sim, ControlHandler& control, HostDevices* host = nullptr, Peer peer = {},
            ReadingsPage* page = nullptr)
        : sim_(sim), control_(control), host_(host), peer_(std::move(peer)), page_(page) {}

    // Takes the bytes received and appends the encoded replies to `out`. Returns false when the
    // client broke the protocol and the connection must be closed (what was answered before stands).
    bool feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
    // Where in `out` the reply begins that carries the readings page (its descriptor goes with
    // that reply's first byte), once, after the feed that answered the driver's Open.
    std::optional<std::size_t> takePageOffer() { return std::exchange(pageAt_, std::nullopt); }

private:
    Model& sim_;
    ControlHandler& control_;
    HostDevices* host_;
    Peer peer_;
    std::vector<std::uint8_t> buffer_;
    std::optional<std::string> device_;
    bool hostDevice_ = false;
    bool driver_ = false; // the board's monitoring driver is open
    ReadingsPage* page_;
    bool pageGiven_ = false; // this connection holds the page: it may ask for a refresh
    std::optional<std::size_t> pageAt_;
};

} // namespace board
