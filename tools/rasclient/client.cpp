/*
 * Sends and receives datagrams over one UDP socket of Windows Sockets. The constructor starts the
 * library, creates the socket and binds it, stopping at the first failure with the reason in
 * error_; ready_ is set only after the last step, so callers check it before send. The destructor
 * undoes just the steps that were reached. Contents are not looked at here: receive hands on each
 * datagram, and the caller decides whether it is an answer.
 */
#include "client.h"

#include <windows.h>

#include <chrono>
#include <cstring>

namespace rasclient {

namespace {
// The class keeps the handle as a plain integer, so its header needs no Windows types;
// INVALID_SOCKET survives the conversion both ways.
SOCKET sock(unsigned long long s) { return static_cast<SOCKET>(s); }
std::string wsaError(const char* what) { return std::string(what) + " failed with error " + std::to_string(WSAGetLastError()); }
} // namespace

Client::Client(bool broadcast) : socket_(INVALID_SOCKET) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        error_ = "Windows Sockets could not be started";
        return;
    }
    started_ = true;
    socket_ = static_cast<SOCKET>(::socket(AF_INET, SOCK_DGRAM, 0));
    if (sock(socket_) == INVALID_SOCKET) {
        error_ = wsaError("socket");
        return;
    }
    // The zeroed address and port mean any local interface and a port picked by the system;
    // replies come back to that port.
    SOCKADDR_IN any{};
    any.sin_family = AF_INET;
    if (bind(sock(socket_), reinterpret_cast<SOCKADDR*>(&any), sizeof any) != 0) {
        error_ = wsaError("bind");
        return;
    }
    if (broadcast) {
        int on = 1;
        setsockopt(sock(socket_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    }
    ready_ = true;
}

Client::~Client() {
    // The socket has to be closed before WSACleanup ends the library's use.
    if (sock(socket_) != INVALID_SOCKET) closesocket(sock(socket_));
    if (started_) WSACleanup();
}

bool Client::send(const std::string& host, int port, const Bytes& datagram) {
    SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    HOSTENT* h = gethostbyname(host.c_str());
    if (!h || !h->h_addr_list[0]) {
        error_ = "unknown host " + host;
        return false;
    }
    std::memcpy(&to.sin_addr, h->h_addr_list[0], 4);
    int n = sendto(sock(socket_), reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                   reinterpret_cast<SOCKADDR*>(&to), sizeof to);
    if (n != static_cast<int>(datagram.size())) {
        error_ = wsaError("sendto");
        return false;
    }
    return true;
}

std::optional<Reply> Client::receive(int ms) {
    // The deadline is fixed once, so receive errors do not prolong the wait: after an error at 300
    // ms of 1000, the next wait is at most 700 ms.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left < 0) return std::nullopt;
        if (platform::winsock::waitReadable(sock(socket_), static_cast<DWORD>(left)) != 1) return std::nullopt;
        Bytes b(2048);
        SOCKADDR_IN from{};
        int fromLen = sizeof from;
        int n = recvfrom(sock(socket_), reinterpret_cast<char*>(b.data()), static_cast<int>(b.size()), 0,
                         reinterpret_cast<SOCKADDR*>(&from), &fromLen);
        if (n == SOCKET_ERROR) continue; // a refused earlier send or a datagram too long: not an answer
        // Cut to the received length, because the reply parsers compare the lengths inside the
        // datagram with the size of this buffer.
        b.resize(static_cast<std::size_t>(n));
        return Reply{inet_ntoa(from.sin_addr), std::move(b)};
    }
}

} // namespace rasclient
