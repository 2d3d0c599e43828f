#include "socket_server.h"

#include "session.h"

#include "platform/frame.h"
#include "platform/machine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace board {
namespace {

constexpr std::size_t kMaxClients = 256;
// A client that stops reading its answers is dropped rather than let the daemon's memory grow.
constexpr std::size_t kMaxPending = 4 * 1024 * 1024;

struct Client {
    platform::UniqueFd fd;
    std::unique_ptr<Session> session;
    std::vector<std::uint8_t> pending;
    // The readings page goes with the byte of `pending` at `pageAt`.
    platform::UniqueFd page;
    std::size_t pageAt = 0;
};

bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::string s = path.string();
    // The copy below includes the terminating zero, so a path as long as sun_path is already too
    // long: with the 108 bytes of Linux, 107 characters fit.
    if (s.size() >= sizeof addr.sun_path) return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// send, with the page's descriptor attached to the first byte when it is due there.
ssize_t sendPending(Client& c) {
    if (!c.page || c.pageAt > 0)
        return ::send(c.fd.get(), c.pending.data(), c.page ? c.pageAt : c.pending.size(), MSG_NOSIGNAL);
    ssize_t n =
        platform::frame::sendWithDescriptor(c.fd.get(), c.pending.data(), c.pending.size(), c.page.get());
    if (n > 0) c.page.reset(); // the kernel holds it for the client now
    return n;
}

// Sends what the socket takes now; false when the connection is gone.
bool flush(Client& c) {
    while (!c.pending.empty()) {
        ssize_t n = sendPending(c);
        if (n > 0) {
            c.pending.erase(c.pending.begin(), c.pending.begin() + n);
            if (c.page) c.pageAt -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

// The user owning the other end of a loopback TCP connection, from the kernel's table of sockets
// (its own end is local port `peer`, talking to our `local`); -1 when it is not found.
long loopbackPeerUid(unsigned peer, unsigned local) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned slot, localAddr, localPort, remoteAddr, remotePort, state;
        long uid;
        char rest[64];
        if (std::sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X %63s %63s %63s %ld", &slot, &localAddr,
                        &localPort, &remoteAddr, &remotePort, &state, rest, rest, rest, &uid) != 10)
            continue;
        if (localPort == peer && remotePort == local) return uid;
    }
    return -1;
}

// True when the connection `fd` accepted on loopback comes from this process's user.
bool fromOwnUser(int fd) {
    sockaddr_in self{}, peer{};
    socklen_t n = sizeof self, m = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0 ||
        peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
        return false;
    return loopbackPeerUid(ntohs(peer.sin_port), ntohs(self.sin_port)) == static_cast<long>(::geteuid());
}

} // namespace

SocketServer::SocketServer(Model& sim, ControlHandler& control, HostDevices* host)
    : sim_(sim), control_(control), host_(host) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    }
}

SocketServer::~SocketServer() {
    if (listenFd_) {
        listenFd_.reset();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

bool SocketServer::listen(const std::filesystem::path& socket, std::string& error, long group) {
    sockaddr_un addr;
    if (!makeAddress(socket, addr)) {
        error = "socket path too long: " + socket.string();
        return false;
    }
    platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        error = "another daemon is already serving " + socket.string();
        return false;
    }
    probe.reset();
    // Nobody answers: whatever is there is left over from a daemon that died.
    std::error_code ec;
    std::filesystem::remove(socket, ec);
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The devices are the machine owner's alone, as the driver's are an administrator's.
    unsigned mode = group < 0 ? platform::machineFileMode() : 0660u;
    if (!fd || !platform::listenOnSocketPath(fd.get(), socket, mode, 64, group)) {
        error = "cannot listen on " + socket.string() + ": " +
                (errno == EACCES ? "permission denied (this user must be able to write the folder " +
                                       socket.parent_path().string() + ")"
                                 : std::string(std::strerror(errno)));
        return false;
    }
    setNonBlocking(fd.get());
    listenFd_ = std::move(fd);
    path_ = socket;
    return true;
}

bool SocketServer::listenTcp(unsigned port, std::string& error) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    if (port == 0 || port > 65535 || !fd ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 64) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                (port == 0 || port > 65535 ? std::string("not a port") : std::strerror(errno));
        return false;
    }
    setNonBlocking(fd.get());
    tcpFd_ = std::move(fd);
    return true;
}

void SocketServer::stop() {
    if (wakeWrite_) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_.get(), &c, 1);
    }
}

void SocketServer::run() {
    std::vector<Client> clients;
    std::vector<std::uint8_t> buf(64 * 1024);
    bool running = static_cast<bool>(listenFd_);
    while (running && !control_.shutdownRequested()) {
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_.get(), POLLIN, 0});
        fds.push_back({listenFd_.get(), static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
        fds.push_back({tcpFd_.get(), static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (const Client& c : clients)
            fds.push_back({c.fd.get(), static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
        // Wake in time for the watchdog and the buzzer, else only for a client or stop(): an idle
        // box costs nothing. The comparison with the limits falls due on the next request.
        Millis due = sim_.untilNextTimer();
        int timeout = due < 0 ? -1 : static_cast<int>(std::min<Millis>(due + 1, 60000));
        int n = ::poll(fds.data(), fds.size(), timeout);
        sim_.update();
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) running = false;
        // Clients accepted below were not polled this round; they are served from the next.
        const std::size_t polled = clients.size();
        for (int l : {1, 2}) {
            if (!(fds[l].revents & POLLIN)) continue;
            while (true) {
                platform::UniqueFd fd(::accept4(fds[l].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (!fd) break;
                // The Unix socket's mode keeps other users out; on loopback TCP the peer is asked.
                if (clients.size() >= kMaxClients || (l == 2 && !fromOwnUser(fd.get()))) continue;
                auto session = std::make_unique<Session>(sim_, control_, host_, peerOf(fd.get()),
                                                         l == 1 ? &page_ : nullptr);
                clients.push_back({std::move(fd), std::move(session), {}, {}, 0});
            }
        }
        std::vector<bool> drop(clients.size(), false);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            short revents = i < polled ? fds[i + 3].revents : 0;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = ::recv(c.fd.get(), buf.data(), buf.size(), 0);
                if (got > 0) {
                    if (!c.session->feed(buf.data(), static_cast<std::size_t>(got), c.pending)) drop[i] = true;
                    if (auto at = c.session->takePageOffer()) {
                        c.page = page_.share();
                        c.pageAt = *at;
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
                    drop[i] = true;
                    c.pending.clear();
                }
            }
            if (!flush(c) || c.pending.size() > kMaxPending) drop[i] = true;
            else if (drop[i] && !c.pending.empty())
                ::shutdown(c.fd.get(), SHUT_RD);
        }
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(clients[i]));
        clients = std::move(kept);
    }
    for (Client& c : clients)
        flush(c);
}

} // namespace board
