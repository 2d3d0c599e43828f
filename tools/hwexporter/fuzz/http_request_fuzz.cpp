// A client's bytes as the exporter's HTTP side reads them: request line, headers (the scrape
// timeout, basic authentication), the query of /probe, through the routes to the answer. The
// connection comes through a socket pair, so no port is opened; the probe's budget leaves no time
// for a datagram, so no box is asked.
#include "exporter.h"
#include "http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Server {
    std::unique_ptr<hwexporter::Exporter> exporter;
    hwexporter::HttpServer http{[this](const hwexporter::Request& r) { return exporter->handle(r); }};
    Server() {
        hwexporter::Options o;
        o.local = false;
        o.probeTimeout = std::chrono::milliseconds(1);
        exporter = std::make_unique<hwexporter::Exporter>(o);
        hwexporter::HttpOptions h;
        h.listen = "";
        h.idleSeconds = 2;
        // prometheus:secret, at bcrypt's lowest cost so that a matching header stays cheap.
        h.web.users["prometheus"] = "$2b$04$kAt/BuOLi.gSiGcwB/37LuBR44vVvxRFRU6YwTg7ckLmuzp1i6lpG";
        std::string error;
        if (!http.start(h, error)) __builtin_trap();
    }
};

// Half the inputs become a well-formed request around the bytes (its target, then header values
// split at newlines), so that the routes, the query and the headers behind the parser are explored.
std::string requestOf(const std::uint8_t* data, std::size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    if (size == 0 || (data[0] & 1) == 0) return raw;
    static const char* kPaths[] = {"/probe?target=", "/metrics?", "/", "/probe?"};
    static const char* kHeaders[] = {"X-Prometheus-Scrape-Timeout-Seconds: ", "Authorization: Basic ",
                                     "Authorization: ", "Content-Length: "};
    std::string rest = raw.substr(1);
    std::string line = rest.substr(0, rest.find('\n'));
    std::string out = std::string(data[0] & 2 ? "GET " : "POST ") + kPaths[(data[0] >> 2) & 3] + line +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::size_t at = line.size() + 1;
    for (int h = 0; h < 4 && at < rest.size(); ++h) {
        std::string value = rest.substr(at, rest.find('\n', at) - at);
        if ((data[0] >> (4 + h)) & 1) out += kHeaders[h] + value + "\r\n";
        at += value.size() + 1;
    }
    return out + "\r\n" + (at < rest.size() ? rest.substr(at) : "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    std::string request = requestOf(data, size);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    if (!server.http.serve(pair[0])) {
        ::close(pair[1]);
        return 0;
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(pair[1], request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    // Until the server closes (an answer, a refusal or the idle timeout), bounded.
    char buf[4096];
    for (int i = 0; i < 100; ++i) {
        pollfd p{pair[1], POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(pair[1], buf, sizeof buf, 0) <= 0) break;
    }
    ::close(pair[1]);
    return 0;
}
