// A small board for tests and benchmarks: listens on a machine's device socket and answers each
// request frame through a handler, one thread per connection. The handler may send any bytes,
// malformed frames included, and may end the connection.
#pragma once

#include "platform/frame.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::testing {

struct ServerReply {
    std::vector<std::uint8_t> bytes; // sent as they stand
    bool close = false;              // end the connection after sending
    int passFd = -1;                 // a descriptor sent with the bytes (SCM_RIGHTS), then closed
};

class FrameServer {
public:
    using Handler = std::function<ServerReply(const frame::Frame& request)>;

    // Opens every device and replies to each control request with its own request bytes, cut to
    // the reply size asked for.
    static ServerReply echo(const frame::Frame& request);
    static ServerReply reply(const frame::Frame& f) { return {frame::encode(f), false}; }

    FrameServer(std::filesystem::path socketPath, Handler handler = echo);
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    // Closes the socket and every connection, as a simulator that exits; the socket file goes too.
    void stop();
    // While paused, requests are taken in but answered only once it resumes, as by a simulator
    // stopped with SIGSTOP.
    void pause(bool paused) { paused_ = paused; }
    int connectionsAccepted() const { return accepted_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    std::filesystem::path path_;
    Handler handler_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
};

} // namespace platform::testing
