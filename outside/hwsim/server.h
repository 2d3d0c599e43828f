// The daemon: listens on the machine's device socket and serves every client from one thread, so
// requests from several processes are carried out one at a time, in the order they arrive.
#pragma once

#include "control.h"
#include "simulator.h"

#include <filesystem>
#include <string>
#include <thread>

namespace hwsim {

class Server {
public:
    explicit Server(Simulator& sim);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the socket; false with a message when it cannot (another daemon already answers there).
    bool listen(const std::filesystem::path& socket, std::string& error);
    // Serves until stop() or a "shutdown" command; the socket file is removed on the way out.
    void run();
    // Safe from a signal handler or another thread.
    void stop();

private:
    Simulator& sim_;
    Control control_;
    std::filesystem::path path_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

// The daemon served from a thread of this process (tests, benchmarks): listening once built, and
// stopped and joined when destroyed.
class ServerThread {
public:
    ServerThread(Simulator& sim, const std::filesystem::path& socket);
    ~ServerThread();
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
