// A Remote RAS station's socket: one request, then the replies that arrive within the timeout.
#pragma once

#include "protocol.h"

#include <string>
#include <vector>

namespace rasclient {

struct Reply {
    std::string from; // dotted sender address
    Bytes bytes;
};

class Client {
public:
    // Starts Windows Sockets; `broadcast` allows a broadcast address as the target.
    Client(bool broadcast);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    // Sends to host:port; false (with error()) when the host is unknown or the send fails.
    bool send(const std::string& host, int port, const Bytes& datagram);
    // The next reply within `ms` milliseconds, or nothing.
    std::optional<Reply> receive(int ms);

private:
    unsigned long long socket_;
    bool started_ = false;
    bool ready_ = false;
    std::string error_;
};

} // namespace rasclient
