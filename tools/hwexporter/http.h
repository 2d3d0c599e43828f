// The exporter's HTTP side: /metrics (this box), /probe?target=host:port (a box over Remote RAS).
#pragma once

#include "web_config.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace hwexporter {

struct Response {
    int status = 200;
    std::string contentType = "text/plain; version=0.0.4; charset=utf-8";
    std::string body;
};
struct Request {
    std::string path;
    std::map<std::string, std::string> query;
    double scrapeTimeout = 0; // X-Prometheus-Scrape-Timeout-Seconds, 0 when absent
};
using Handler = std::function<Response(const Request&)>;

struct HttpOptions {
    // "host:port" (one address) or ":port" (every address); port 0 takes a free one. Empty: no
    // listening socket, connections come through serve() only.
    std::string listen = ":9816";
    // A client (one address) holds at most perClient connections, so a few slow or stuck clients
    // cannot take the places a scrape needs; all clients together at most `connections`.
    unsigned perClient = 8;
    unsigned connections = 256;
    // A connection that sends nothing for this long is closed (also one that trickles its header
    // slower than a byte in that time).
    unsigned idleSeconds = 10;
    // A request's header (after a TLS handshake) must be in within this long of the connection or
    // of the previous answer; else the connection is closed, however it trickles.
    unsigned headerSeconds = 10;
    WebConfig web; // TLS and basic authentication
};

class HttpServer {
public:
    HttpServer(Handler handler);
    ~HttpServer();
    // False with `error` when the address cannot be served or TLS cannot be set up.
    bool start(const HttpOptions& options, std::string& error);
    int port() const { return port_; }
    // Serves a connected socket as if it had been accepted from 127.0.0.1; the server owns it.
    bool serve(int fd);

    struct Daemon;

private:
    Handler handler_;
    std::unique_ptr<Daemon> daemon_;
    int port_ = 0;
};

} // namespace hwexporter
