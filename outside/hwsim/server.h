// The daemon: the board's socket server with the simulator's control commands.
#pragma once

#include "control.h"
#include "hwsim.h"
#include "socket_server.h"

#include <filesystem>
#include <string>
#include <thread>

namespace hwsim {

class Server {
public:
    explicit Server(Model& sim) : control_(sim), server_(sim, control_) {}

    bool listen(const std::filesystem::path& socket, std::string& error) { return server_.listen(socket, error); }
    bool listenTcp(unsigned port, std::string& error) { return server_.listenTcp(port, error); }
    void run() { server_.run(); }
    void stop() { server_.stop(); }

private:
    Control control_;
    SocketServer server_;
};

// The daemon served from a thread of this process (tests, benchmarks): listening once built, and
// stopped and joined when destroyed.
class ServerThread {
public:
    ServerThread(Model& sim, const std::filesystem::path& socket) : server_(sim) {
        if (server_.listen(socket, error_)) thread_ = std::thread([this] { server_.run(); });
    }
    ~ServerThread() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    // Empty while it serves, else why it does not.
    const std::string& error() const { return error_; }

private:
    Server server_;
    std::string error_;
    std::thread thread_;
};

} // namespace hwsim
