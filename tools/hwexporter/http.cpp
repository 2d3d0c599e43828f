/*
 * Serves HTTP through libmicrohttpd. `start` parses the address and launches the daemon, whose
 * connection threads call `answer`; that builds a Request, runs the shared handler and queues a
 * copy of its Response. Since connections have threads of their own, the handler must stand being
 * called from several at once.
 */
#include "http.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

namespace hwexporter {

// Stops the daemon when destroyed. `daemon_` is declared after `handler_` and so goes first: the
// threads that use the handler have ended before it is destroyed.
struct HttpServer::Daemon {
    MHD_Daemon* d = nullptr;
    ~Daemon() {
        if (d) MHD_stop_daemon(d);
    }
};

namespace {

// A key without a value, as in "?target", is stored as an empty string, and a repeated key keeps
// its last value.
MHD_Result collectQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* q = static_cast<std::map<std::string, std::string>*>(cls);
    (*q)[key] = value ? value : "";
    return MHD_YES;
}

MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                  size_t*, void**) {
    auto* handler = static_cast<Handler*>(cls);
    Response res;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        res = {405, "text/plain; charset=utf-8", "only GET\n"};
    } else {
        Request req;
        req.path = url;
        MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collectQuery, &req.query);
        if (const char* t = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Prometheus-Scrape-Timeout-Seconds"))
            req.scrapeTimeout = std::atof(t);
        // An exception must not pass through the C library that calls this function, so it becomes
        // a 500.
        try {
            res = (*handler)(req);
        } catch (const std::exception& e) {
            res = {500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what() + "\n"};
        }
    }
    // `res` is gone when this function returns, perhaps before the body is sent, so the library
    // must keep its own copy.
    MHD_Response* r = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, "Content-Type", res.contentType.c_str());
    MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(res.status), r);
    // Drops this function's reference; the queued response keeps its own.
    MHD_destroy_response(r);
    return ok;
}

} // namespace

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}
// Defined here, where Daemon is a complete type, as the unique_ptr needs.
HttpServer::~HttpServer() = default;

bool HttpServer::start(const std::string& listen, std::string& error) {
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) {
        error = "listen address '" + listen + "' is not host:port";
        return false;
    }
    std::string host = listen.substr(0, colon), portText = listen.substr(colon + 1);
    char* end = nullptr;
    long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end || port < 0 || port > 65535) {
        error = "listen port '" + portText + "' is not 0 to 65535";
        return false;
    }
    // An empty host leaves the zeroed address, which means every interface.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{}, *res = nullptr;
        // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
            error = "unknown listen host '" + host + "'";
            return false;
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    daemon_ = std::make_unique<Daemon>();
    // A thread per connection: a probe that waits on a slow box holds up no other scrape.
    daemon_->d = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG,
                                  0, nullptr, nullptr, answer, &handler_, MHD_OPTION_SOCK_ADDR, &addr,
                                  MHD_OPTION_CONNECTION_LIMIT, 64u, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                                  MHD_OPTION_END);
    if (!daemon_->d) {
        error = "cannot listen on " + listen + ": " + std::strerror(errno);
        daemon_.reset();
        return false;
    }
    // With port 0 the system picks the port, so the bound one has to be asked for.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_->d, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : static_cast<int>(port);
    return true;
}

} // namespace hwexporter
