// Programs of the tests in their own processes, free loopback ports and a plain HTTP GET.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hwexporter::testing {

// The command goes to a shell, so callers quote paths themselves. Its standard error joins the
// output, which puts error messages into the returned text.
inline std::string run(const std::string& cmd, int* code = nullptr) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n;
    while (p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // A wait status of -1 does not count as a normal exit, so a failed popen also gives -1 in
    // `code`.
    int st = p ? ::pclose(p) : -1;
    if (code) *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Checks every 50 ms and once more at the end, so even an `ms` below 50 gives one check. Time
// spent inside `done` is not counted: 10000 means 200 rounds, however long each takes.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 50; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A child process with its own machine; its standard output is kept for firstLine(). Killed
// (after SIGTERM) when the object goes.
class Process {
public:
    // argv[0] must be a path, because execv does not search PATH. The vector is taken by value so
    // that the child has writable strings to point at.
    Process(std::vector<std::string> argv, const std::filesystem::path& machine = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Set in the child only, so the test and its other children keep their own
            // environment.
            if (!machine.empty()) ::setenv("SYSMON_MACHINE", machine.c_str(), 1);
            ::dup2(out[1], STDOUT_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::close(out[0]);
            // execv wants a null-terminated array of pointers; these point into `argv`, which
            // lives until the program is replaced.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its write end, so a read sees end of file once the child's side is
        // closed too, instead of waiting for good.
        out_ = out[0];
    }
    ~Process() {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!exited(3000)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The first line the program writes, waiting at most `ms`.
    std::optional<std::string> firstLine(int ms) {
        std::string line;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            // Waits in slices of 50 ms so that the deadline is looked at again while the program
            // is silent.
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char c;
            // One byte at a time leaves everything after the newline in the pipe. End of file
            // before a newline gives nullopt, and the partial line is dropped.
            if (::read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }
    // True when the process ended within `ms`; `status` gets its wait status.
    bool exited(int ms, int* status = nullptr) {
        for (int i = 0; i <= ms / 10; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                if (status) *status = st;
                // The number may be reused once the child is reaped, so it is forgotten here and
                // the destructor sends no signal to it.
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// A loopback port that was free a moment ago.
inline int freePort(int type) {
    int s = ::socket(AF_INET, type, 0);
    // The port stays 0, which lets the kernel choose one at bind; getsockname then reads it back.
    // `type` matters because TCP and UDP ports are separate.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct HttpReply {
    int status = 0;
    std::string body;
};
// GET http://127.0.0.1:port/path; status 0 when nothing answered within 10 s.
inline HttpReply httpGet(int port, const std::string& path) {
    HttpReply r;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        // With HTTP/1.0 the server closes the connection after the reply, and the read loop relies
        // on that to find the end.
        std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(s, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            std::string all;
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
            auto head = all.find("\r\n\r\n");
            if (all.rfind("HTTP/1.", 0) == 0 && head != std::string::npos) {
                // The code starts at offset 9, after "HTTP/1.1 ".
                r.status = std::atoi(all.c_str() + 9);
                r.body = all.substr(head + 4);
            }
        }
    }
    ::close(s);
    return r;
}

inline std::string urlEncode(const std::string& s) {
    std::string out;
    char hex[4];
    // Unsigned, because isalnum must not get a negative value and %02X must give two digits: '{'
    // becomes %7B.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The value of the sample of `text` (the Prometheus text format) whose line starts with `series`.
inline std::optional<double> sample(const std::string& text, const std::string& series) {
    std::size_t at = 0;
    while ((at = text.find(series, at)) != std::string::npos) {
        // Only a match at the start of a line counts, so the name inside a # HELP line is passed
        // over.
        if (at == 0 || text[at - 1] == '\n') {
            auto end = text.find('\n', at);
            // The rest must begin with a blank, so asking for `up` does not take `up_total 3`. On
            // a last line without newline, substr stops at the end of the text.
            std::string line = text.substr(at + series.size(), end - at - series.size());
            if (!line.empty() && line[0] == ' ') return std::stod(line);
        }
        at += series.size();
    }
    return std::nullopt;
}

// The same for a sample that must be there: a missing one fails the test and reads as NaN, which no
// comparison accepts.
inline double valueOf(const std::string& text, const std::string& series) {
    auto v = sample(text, series);
    if (!v) ADD_FAILURE() << "no sample " << series << " in:\n" << text;
    return v.value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace hwexporter::testing
