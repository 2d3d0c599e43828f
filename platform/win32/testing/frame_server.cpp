#include "platform/testing/frame_server.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::testing {

ServerReply FrameServer::echo(const frame::Frame& request) {
    if (request.type == frame::Type::Open) return reply(frame::makeError(frame::Type::OpenReply, ERROR_SUCCESS));
    std::uint32_t code = 0, replySize = 0;
    std::vector<std::uint8_t> in;
    if (!frame::readIoctl(request, code, replySize, in)) return {{}, true};
    // Cuts the echo to what the caller has room for: 8 bytes in with a replySize of 4 return the
    // first 4. Shorter input is not padded.
    if (in.size() > replySize) in.resize(replySize);
    return reply(frame::makeIoctlReply(ERROR_SUCCESS, in));
}

FrameServer::FrameServer(std::filesystem::path socketPath, Handler handler)
    : path_(std::move(socketPath)), handler_(std::move(handler)) {
    sockaddr_un addr{};
    std::string p = path_.string();
    // The `>=` keeps a byte for the terminating null, which the copy below includes.
    if (p.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + p);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    ::unlink(p.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("cannot listen on " + p);
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FrameServer::~FrameServer() { stop(); }

void FrameServer::stop() {
    if (stopping_.exchange(true)) return;
    // Joined first: afterwards nobody polls the listener or adds connections and workers.
    acceptor_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR); // wakes the workers' blocking reads
        workers.swap(workers_);
    }
    // Joined without mutex_, because each worker takes it on its way out of serve().
    for (auto& w : workers) w.join();
}

void FrameServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue; // wakes regularly to notice stop()
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FrameServer::serve(int fd) {
    frame::Frame request;
    while (!stopping_ && frame::readFrame(fd, request) == frame::Status::Ok) {
        while (paused_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ServerReply r = handler_(request);
        std::size_t sent = 0;
        if (r.passFd >= 0 && !r.bytes.empty()) {
            // The descriptor rides on the first byte, as a server hands its readings page over.
            if (frame::sendWithDescriptor(fd, r.bytes.data(), 1, r.passFd) == 1) sent = 1;
        }
        if (r.passFd >= 0) ::close(r.passFd);
        while (sent < r.bytes.size()) {
            ssize_t n = ::send(fd, r.bytes.data() + sent, r.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (r.close || sent < r.bytes.size()) break;
    }
    std::lock_guard lock(mutex_);
    std::erase(connections_, fd);
    ::close(fd);
}

} // namespace platform::testing
