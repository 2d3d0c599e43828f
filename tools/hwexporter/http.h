// The exporter's HTTP side: /metrics (this box), /probe?target=host:port (a box over Remote RAS).
#pragma once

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

class HttpServer {
public:
    HttpServer(Handler handler);
    ~HttpServer();
    // "host:port" or ":port" (every address); port 0 takes a free one. False with `error`.
    bool start(const std::string& listen, std::string& error);
    int port() const { return port_; }

private:
    struct Daemon;
    Handler handler_;
    std::unique_ptr<Daemon> daemon_;
    int port_ = 0;
};

} // namespace hwexporter
