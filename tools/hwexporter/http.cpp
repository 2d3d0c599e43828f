/*
 * Serves HTTP through libmicrohttpd, with one thread per connection, and passes each accepted
 * request to the handler. start builds a Daemon, the state that the library's callbacks share, and
 * then starts the library. For a request, answer drops any body, checks the credentials, fills a
 * Request and sends the handler's Response. Beside that, onConnection, answer and onCompleted keep
 * HeaderDeadlines informed, whose own thread shuts down connections that are late with a header.
 */
#include "http.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace hwexporter {

// Connections waiting for a request's header, by when it must be in. The library closes a socket
// only after telling of the connection's end (onConnection, under the same lock), so a descriptor
// in the table is still the connection's when the reaper shuts it down.
class HeaderDeadlines {
public:
    using Clock = std::chrono::steady_clock;
    explicit HeaderDeadlines(std::chrono::seconds limit) : limit_(limit), reaper_([this] { reap(); }) {}
    // The flag is set under the mutex that the reaper holds while testing it; the join then lets
    // the thread finish before the members it uses are destroyed.
    ~HeaderDeadlines() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        reaper_.join();
    }
    void rearm(MHD_Connection* c) {
        std::lock_guard lock(mutex_);
        if (auto it = fds_.find(c); it != fds_.end()) waiting_[c] = {it->second, Clock::now() + limit_};
    }
    void started(MHD_Connection* c, int fd) {
        std::lock_guard lock(mutex_);
        fds_[c] = fd;
        waiting_[c] = {fd, Clock::now() + limit_};
    }
    // Only the deadline goes: the descriptor stays in fds_ for rearm to find after the answer.
    void arrived(MHD_Connection* c) {
        std::lock_guard lock(mutex_);
        waiting_.erase(c);
    }
    void closed(MHD_Connection* c) {
        std::lock_guard lock(mutex_);
        waiting_.erase(c);
        fds_.erase(c);
    }

private:
    struct Wait {
        int fd;
        Clock::time_point until;
    };
    // Runs on its own thread and scans about every 250 ms, so a limit of 10 s takes effect by
    // about 10.25 s. The wait releases the mutex, which lets the callbacks in between scans. An
    // early wake-up does no harm: it only brings a scan forward.
    void reap() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(250));
            auto now = Clock::now();
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                // The shutdown leaves the descriptor itself open, as closing it is the library's
                // part; erasing the entry keeps the next scan from repeating the shutdown.
                if (it->second.until <= now) {
                    ::shutdown(it->second.fd, SHUT_RDWR); // the connection's thread sees it end
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<MHD_Connection*, Wait> waiting_;
    std::map<MHD_Connection*, int> fds_;
    // Declared last because members are built in this order and the thread uses the others as soon
    // as it starts.
    std::thread reaper_;
};

// State behind the callbacks. web is a copy, so the credentials and TLS texts outlast the caller's
// options; handler points into the HttpServer, which destroys its Daemon before its handler_.
struct HttpServer::Daemon {
    Handler* handler = nullptr;
    WebConfig web;
    std::unique_ptr<HeaderDeadlines> deadlines;
    MHD_Daemon* d = nullptr;
    ~Daemon() {
        if (d) MHD_stop_daemon(d); // before the deadlines, which its callbacks use
    }
};

namespace {

// Called once per query argument. A repeated key keeps its last value (a=1&a=2 gives 2) and a key
// without a value maps to an empty string; MHD_YES asks for the next argument.
MHD_Result collectQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* q = static_cast<std::map<std::string, std::string>*>(cls);
    (*q)[key] = value ? value : "";
    return MHD_YES;
}

// A hash nobody's password matches, checked for an unknown user so that a wrong name takes as
// long as a wrong password.
const std::string& unknownUserHash() {
    static const std::string hash = [] {
        char salt[CRYPT_GENSALT_OUTPUT_SIZE];
        crypt_data data{};
        if (!crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt)) return std::string();
        const char* h = crypt_rn("no user has this password", salt, &data, sizeof data);
        return std::string(h ? h : "");
    }();
    return hash;
}

bool authorised(MHD_Connection* c, const WebConfig& web) {
    if (web.users.empty()) return true;
    char* password = nullptr;
    char* user = MHD_basic_auth_get_username_password(c, &password);
    bool ok = false;
    if (user && password) {
        auto it = web.users.find(user);
        // The password is checked before the name counts: with the operands of && swapped, an
        // unknown user would skip the hashing and be answered sooner.
        ok = passwordMatches(password, it != web.users.end() ? it->second : unknownUserHash()) &&
             it != web.users.end();
    }
    if (user) MHD_free(user);
    if (password) MHD_free(password);
    return ok;
}

MHD_Result send(MHD_Connection* c, const Response& res, bool challenge) {
    MHD_Response* r = MHD_create_response_from_buffer(res.body.size(), const_cast<char*>(res.body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, "Content-Type", res.contentType.c_str());
    MHD_Result ok = challenge ? MHD_queue_basic_auth_fail_response(c, "hwexporter", r)
                              : MHD_queue_response(c, static_cast<unsigned>(res.status), r);
    MHD_destroy_response(r);
    return ok;
}

// The library calls this several times per request: with the header, once per piece of body, and
// last with no upload data. *context starts null for each request, so setting it marks the first
// call as done; a GET without a body is thus answered on the second call.
MHD_Result answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                  size_t* uploadSize, void** context) {
    auto* daemon = static_cast<HttpServer::Daemon*>(cls);
    // The first call has the header only; a body (none is wanted) is read and dropped before answering.
    if (!*context) {
        *context = daemon;
        daemon->deadlines->arrived(c);
        return MHD_YES;
    }
    if (*uploadSize) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!authorised(c, daemon->web))
        return send(c, {401, "text/plain; charset=utf-8", "authentication required\n"}, true);
    Response res;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        res = {405, "text/plain; charset=utf-8", "only GET\n"};
    } else {
        Request req;
        req.path = url;
        MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collectQuery, &req.query);
        if (const char* t =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Prometheus-Scrape-Timeout-Seconds"))
            req.scrapeTimeout = std::strtod(t, nullptr); // any double: the handler judges it
        // A std::exception from the handler must not unwind through the library's C frames, so it
        // becomes a 500.
        try {
            res = (*daemon->handler)(req);
        } catch (const std::exception& e) {
            res = {500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what() + "\n"};
        }
    }
    return send(c, res, false);
}

void onConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode what) {
    auto* deadlines = static_cast<HeaderDeadlines*>(cls);
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
        deadlines->closed(c);
    } else if (const MHD_ConnectionInfo* info =
                   MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        deadlines->started(c, info->connect_fd);
    }
}

// After an answer the next request on the connection has its own deadline.
void onCompleted(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode) {
    static_cast<HeaderDeadlines*>(cls)->rearm(c);
}

// Fills in an IPv4 address. The last colon splits the text: ":9816" has an empty host, which
// leaves the address zeroed, meaning every interface.
bool listenAddress(const std::string& listen, sockaddr_in& addr, std::string& error) {
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) {
        error = "listen address '" + listen + "' is not host:port";
        return false;
    }
    std::string host = listen.substr(0, colon), portText = listen.substr(colon + 1);
    char* end = nullptr;
    long port = std::strtol(portText.c_str(), &end, 10);
    // strtol gives 0 for empty text and stops at the first stray character, as in "80x"; the empty
    // test and *end catch these.
    if (portText.empty() || *end || port < 0 || port > 65535) {
        error = "listen port '" + portText + "' is not 0 to 65535";
        return false;
    }
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (!host.empty() && inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = AF_INET;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
            error = "unknown listen host '" + host + "'";
            return false;
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    return true;
}

} // namespace

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}
HttpServer::~HttpServer() = default;

bool HttpServer::start(const HttpOptions& o, std::string& error) {
    sockaddr_in addr{};
    if (!o.listen.empty() && !listenAddress(o.listen, addr, error)) return false;
    daemon_ = std::make_unique<Daemon>();
    daemon_->handler = &handler_;
    daemon_->web = o.web;
    // Created before the library starts, which receives a pointer to it for callbacks that may
    // come at once.
    daemon_->deadlines = std::make_unique<HeaderDeadlines>(std::chrono::seconds(o.headerSeconds));
    bool tls = !o.web.certificate.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        error = "this libmicrohttpd has no TLS";
        daemon_.reset();
        return false;
    }
    // A thread per connection: a probe that waits on a slow box holds up no other scrape.
    // No error log: a client refused at its limit would write a line each time, a flood of its own.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (tls) flags |= MHD_USE_TLS;
    if (o.listen.empty()) flags |= MHD_USE_NO_LISTEN_SOCKET;
    // Each connection's thread gets 1 MiB of stack, so the default of 256 connections reserves up
    // to 256 MiB.
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_CONNECTION_LIMIT, o.connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, o.perClient, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, o.idleSeconds, nullptr},
        {MHD_OPTION_THREAD_STACK_SIZE, 1 << 20, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(onConnection), daemon_->deadlines.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(onCompleted), daemon_->deadlines.get()},
    };
    if (!o.listen.empty()) options.push_back({MHD_OPTION_SOCK_ADDR, 0, &addr});
    if (tls) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(daemon_->web.key.c_str())});
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(daemon_->web.certificate.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_->d = MHD_start_daemon(flags, 0, nullptr, nullptr, answer, daemon_.get(), MHD_OPTION_ARRAY,
                                  options.data(), MHD_OPTION_END);
    if (!daemon_->d) {
        error = (tls ? "cannot serve TLS on " : "cannot listen on ") + o.listen + ": " +
                (tls ? "the certificate or key is not usable, or " : "") + std::strerror(errno);
        daemon_.reset();
        return false;
    }
    // Port 0 lets the system choose, so the real port has to come from the library.
    const MHD_DaemonInfo* info =
        o.listen.empty() ? nullptr : MHD_get_daemon_info(daemon_->d, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : ntohs(addr.sin_port);
    return true;
}

bool HttpServer::serve(int fd) {
    // All sockets served this way carry the same made-up peer address, so together they count as
    // one client against perClient.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (daemon_ &&
        MHD_add_connection(daemon_->d, fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == MHD_YES)
        return true;
    ::close(fd);
    return false;
}

} // namespace hwexporter
