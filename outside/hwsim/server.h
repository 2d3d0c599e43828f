// The daemon: the board's socket server with the simulator's control commands.
#pragma once

#include "control.h"
#include "hwsim.h"
#include "socket_server.h"

namespace hwsim {

class Server {
public:
    explicit Server(Model& sim) : control_(sim), server_(sim, control_) {}

    bool listen(const std::filesystem::path& socket, std::string& error) { return server_.listen(socket, error); }
    void run() { server_.run(); }
    void stop() { server_.stop(); }

private:
    Control control_;
    SocketServer server_;
};

} // namespace hwsim
