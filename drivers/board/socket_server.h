// The daemon: listens on the machine's device socket and serves every client from one thread, so
// requests from several processes are carried out one at a time, in the order they arrive.
#pragma once

#include "model.h"
#include "readings_page.h"
#include "session.h"

#include "platform/unique_fd.h"

#include <filesystem>
#include <string>

namespace board {

class SocketServer {
public:
    // With `host`, the devices it claims are served by it (see Session).
    SocketServer(Model& sim, ControlHandler& control, HostDevices* host = nullptr);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Binds the socket; false with a message when it cannot (another daemon already answers there).
    // With `group` (not -1) the members of that group may connect too.
    bool listen(const std::filesystem::path& socket, std::string& error, long group = -1);
    // Also listens on 127.0.0.1:`port` (loopback only), for a platform without Unix sockets (Wine's
    // device host); a connection is served only when it comes from this process's own user.
    bool listenTcp(unsigned port, std::string& error);
    // Serves until stop() or a "shutdown" command; the socket file is removed on the way out.
    void run();
    // Safe from a signal handler or another thread.
    void stop();

private:
    Model& sim_;
    ControlHandler& control_;
    HostDevices* host_;
    std::filesystem::path path_;
    platform::UniqueFd listenFd_, tcpFd_, wakeRead_, wakeWrite_;
    // Handed to the clients of the Unix socket that open the monitoring driver; loopback TCP
    // clients (Wine's device host) cannot take a descriptor and ask by request.
    ReadingsPage page_;
};

} // namespace board
