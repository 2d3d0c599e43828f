// The side of the devices served by a frame-protocol server on a socket of the machine (the board
// simulator, the host's own hardware owner): one Unix stream connection per open handle, which
// survives its server: a lost connection is made again on the next call, and a server that stops
// answering costs one deadline, after which calls fail at once until it answers again.
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/frame.h"
#include "platform/machine.h"
#include "platform/readings_page.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A few dozen requests make a monitoring pass once a second, each answered in tens of
// microseconds; 250 ms leaves room for a loaded machine and still keeps a pass whose server
// stalls well inside its second (docs/architecture.md, "Devices").
constexpr auto kCallDeadline = std::chrono::milliseconds(250);

constexpr const char kEventSource[] = "Devices";
constexpr DWORD kEventLost = 1;
constexpr DWORD kEventBack = 2;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A connection to the server at `path`, made without waiting: -1 when nobody listens there (or
// its queue of connections is full, which is taken as gone as well: the next call tries again).
int startConnect(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) closeFd(fd);
    // Connected: replies are waited for in the receive itself, never longer than one call's deadline.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(kCallDeadline).count();
    timeval timeout{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (fd >= 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0))
        closeFd(fd);
    return fd;
}

// Writes one record of the platform's own source; the caller's last error is left as it was.
void writeRecord(WORD type, DWORD id, const std::string& text) {
    DWORD saved = GetLastError();
    if (HANDLE log = RegisterEventSourceA(nullptr, kEventSource)) {
        const char* strings[] = {text.c_str()};
        ReportEventA(log, type, 0, id, nullptr, 1, 0, strings, nullptr);
        DeregisterEventSource(log);
    }
    SetLastError(saved);
}

std::string deviceText(const std::string& name) { return "\\\\.\\" + name; }

// What this process knows of one server, shared by every handle to it. After a call met no
// answer in time, its connection stays here as the probe: calls fail at once until the probe
// hears from the server (an answer: it is back; the end of the stream: it is gone).
class Link {
public:
    explicit Link(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // False while the server is known to stall.
    bool usable() {
        std::lock_guard lock(mutex_);
        if (!stalled_) return true;
        pollfd p{probe_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        frame::Frame reply;
        frame::Status status = frame::readFrame(probe_, reply, Clock::now() + kCallDeadline);
        if (status == frame::Status::TimedOut) return false;
        closeFd(probe_);
        stalled_ = false;
        if (status == frame::Status::Ok) answeredLocked(probeName_);
        return true;
    }

    void answered(const std::string& name) {
        std::lock_guard lock(mutex_);
        answeredLocked(name);
    }

    void lost(const std::string& name, const char* why) {
        std::lock_guard lock(mutex_);
        lostLocked(name, why);
    }

    // `fd` carries a request the server has not answered; it becomes the probe.
    void stalled(const std::string& name, int fd) {
        std::lock_guard lock(mutex_);
        lostLocked(name, "does not answer");
        stalled_ = true;
        closeFd(probe_);
        probe_ = fd;
        probeName_ = name;
    }

private:
    void answeredLocked(const std::string& name) {
        reached_ = true;
        if (!recorded_) return;
        recorded_ = false;
        double seconds = std::chrono::duration<double>(Clock::now() - since_).count();
        char after[32];
        std::snprintf(after, sizeof after, "%.1f", seconds);
        writeRecord(EVENTLOG_INFORMATION_TYPE, kEventBack,
                    "driver back: " + deviceText(name) + " answers again after " + after + " s");
    }

    void lostLocked(const std::string& name, const char* why) {
        // Never reached in this process: the device is missing, not lost.
        if (!reached_ || recorded_) return;
        recorded_ = true;
        since_ = Clock::now();
        writeRecord(EVENTLOG_ERROR_TYPE, kEventLost,
                    "driver lost: " + deviceText(name) + " " + why + " (board server " + path_ +
                        "); its requests fail until it is back");
    }

    std::mutex mutex_;
    std::string path_;
    bool reached_ = false;  // the server answered this process once
    bool recorded_ = false; // "lost" written, "back" not yet
    bool stalled_ = false;
    int probe_ = -1;
    std::string probeName_;
    Clock::time_point since_;
};

std::shared_ptr<Link> linkFor(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Link>> links;
    std::lock_guard lock(mutex);
    auto& link = links[path];
    if (!link) link = std::make_shared<Link>(path);
    return link;
}

// The server's readings page as this connection maps it: read only, checked for its layout, and
// only when sealed against shrinking (a page cut short under the mapping would end the program
// with SIGBUS on its next read).
class MappedPage {
public:
    MappedPage() = default;
    // Takes `fd` (and closes it); empty when it is no page of this layout.
    explicit MappedPage(int fd) {
        struct stat st {};
        const int seals = fd >= 0 ? ::fcntl(fd, F_GET_SEALS) : -1;
        if (seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(fd, &st) == 0 &&
            st.st_size >= static_cast<off_t>(readings_page::kSize)) {
            void* at = ::mmap(nullptr, readings_page::kSize, PROT_READ, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) {
                page_ = static_cast<const readings_page::Page*>(at);
                if (readings_page::load(page_->magic) != readings_page::kMagic ||
                    readings_page::load(page_->layout) != readings_page::kLayout)
                    reset();
            }
        }
        if (fd >= 0) ::close(fd);
    }
    MappedPage(MappedPage&& o) noexcept : page_(std::exchange(o.page_, nullptr)) {}
    MappedPage& operator=(MappedPage&& o) noexcept {
        if (this != &o) {
            reset();
            page_ = std::exchange(o.page_, nullptr);
        }
        return *this;
    }
    ~MappedPage() { reset(); }
    void reset() {
        if (page_) ::munmap(const_cast<readings_page::Page*>(page_), readings_page::kSize);
        page_ = nullptr;
    }
    const readings_page::Page* get() const { return page_; }

private:
    const readings_page::Page* page_ = nullptr;
};

enum class Opened { Yes, Refused, NoServer, NoAnswer };

// Connects to the server and opens `name` within the deadline. Refused sets `status` to the board's
// error. On NoAnswer the connection was handed to the link as its probe.
// A readings page the server hands over with the reply lands in `page`.
Opened openDevice(Link& link, const std::string& name, int& fd, std::uint32_t& status, MappedPage& page) {
    fd = startConnect(link.path());
    if (fd < 0) {
        link.lost(name, "went away");
        return Opened::NoServer;
    }
    auto deadline = Clock::now() + kCallDeadline;
    frame::Frame reply;
    int passed = -1;
    frame::Status io = frame::writeFrame(fd, frame::makeOpen(name), deadline);
    if (io == frame::Status::Ok) io = frame::readReplyWaiting(fd, reply, deadline, passed);
    page = MappedPage(passed);
    if (io == frame::Status::TimedOut) {
        link.stalled(name, fd);
        fd = -1;
        return Opened::NoAnswer;
    }
    if (io != frame::Status::Ok || reply.type != frame::Type::OpenReply || !frame::readError(reply, status)) {
        closeFd(fd);
        link.lost(name, "went away");
        return Opened::NoServer;
    }
    link.answered(name);
    if (status != ERROR_SUCCESS) {
        closeFd(fd);
        return Opened::Refused;
    }
    return Opened::Yes;
}

class SocketConnection final : public DeviceConnection {
public:
    SocketConnection(std::shared_ptr<Link> link, std::string name, int fd, MappedPage page)
        : link_(std::move(link)), name_(std::move(name)), fd_(fd), page_(std::move(page)) {}
    ~SocketConnection() override { closeFd(fd_); }

    IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
        IoctlResult result;
        if (inSize > frame::kMaxPayload - 8 || outSize > frame::kMaxPayload - 4) {
            result.error = ERROR_INVALID_PARAMETER;
            return result;
        }
        result.error = ERROR_DEVICE_NOT_CONNECTED;
        if (!link_->usable()) return result;
        std::uint32_t status = 0;
        if (fd_ < 0 && openDevice(*link_, name_, fd_, status, page_) != Opened::Yes) return result;

        // A reading the page holds costs no round trip while the page is fresh, and one refresh
        // of every reading when it is not.
        if (fromPage(code, in, inSize, outSize, result)) return result;
        if (fd_ < 0) return result;

        frame::Frame reply;
        std::uint32_t error = 0;
        frame::Status io = call(frame::makeIoctl(code, outSize, in, inSize), reply);
        if (io == frame::Status::TimedOut) return result;
        if (io != frame::Status::Ok || !frame::readIoctlReply(reply, error, result.reply) ||
            result.reply.size() > outSize) {
            gone(io);
            result.reply.clear();
            return result;
        }
        link_->answered(name_);
        result.error = error;
        return result;
    }

private:
    // One exchange on the connection within a call's deadline. On TimedOut the connection went to
    // the link as its probe.
    frame::Status call(const frame::Frame& request, frame::Frame& reply) {
        auto deadline = Clock::now() + kCallDeadline;
        frame::Status io = frame::writeFrame(fd_, request, deadline);
        if (io == frame::Status::Ok) io = frame::readReplyWaiting(fd_, reply, deadline);
        if (io == frame::Status::TimedOut) {
            link_->stalled(name_, fd_);
            fd_ = -1;
            page_.reset();
        }
        return io;
    }

    // Gone, or broke the protocol: this connection ends, the next call makes a new one.
    void gone(frame::Status io) {
        closeFd(fd_);
        page_.reset();
        link_->lost(name_, io == frame::Status::Ok ? "broke the protocol" : "went away");
    }

    // True when the answer came from the page (or the connection ended on the way: `result`
    // then says so).
    bool fromPage(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize, IoctlResult& result) {
        const readings_page::Page* page = page_.get();
        if (!page) return false;
        readings_page::Answer answer;
        auto lookup = readings_page::lookup(*page, code, in, inSize, outSize,
                                            static_cast<std::uint64_t>(clock().now()), answer);
        if (lookup == readings_page::Lookup::Stale) {
            frame::Frame reply;
            std::uint32_t error = 0;
            frame::Status io = call(frame::Frame{frame::Type::Refresh, {}}, reply);
            if (io == frame::Status::TimedOut) return true;
            if (io != frame::Status::Ok || reply.type != frame::Type::RefreshReply ||
                !frame::readError(reply, error)) {
                gone(io);
                return true;
            }
            link_->answered(name_);
            // Not refreshed (a fault waits for the driver, say): the request answers.
            if (error != ERROR_SUCCESS) return false;
            lookup = readings_page::lookup(*page, code, in, inSize, outSize,
                                           static_cast<std::uint64_t>(clock().now()), answer);
        }
        if (lookup != readings_page::Lookup::Answered) return false;
        result.error = answer.error;
        result.reply = std::move(answer.reply);
        return true;
    }

    std::shared_ptr<Link> link_;
    std::string name_;
    int fd_;
    MappedPage page_;
};

class SocketDeviceProvider final : public DeviceProvider {
public:
    explicit SocketDeviceProvider(std::string socketName) : socketName_(std::move(socketName)) {}

    std::unique_ptr<DeviceConnection> open(const std::string& name, DWORD& error) override {
        auto link = linkFor(machinePath(socketName_).string());
        if (!link->usable()) {
            error = ERROR_DEVICE_NOT_CONNECTED;
            return nullptr;
        }
        int fd = -1;
        std::uint32_t status = 0;
        MappedPage page;
        switch (openDevice(*link, name, fd, status, page)) {
        case Opened::Yes:
            return std::make_unique<SocketConnection>(std::move(link), name, fd, std::move(page));
        case Opened::Refused: error = status; break;
        case Opened::NoServer: error = ERROR_FILE_NOT_FOUND; break; // no simulator: the device does not exist
        case Opened::NoAnswer: error = ERROR_DEVICE_NOT_CONNECTED; break;
        }
        return nullptr;
    }

private:
    std::string socketName_;
};

} // namespace

std::shared_ptr<DeviceProvider> makeSocketDeviceProvider(const std::string& socketName) {
    return std::make_shared<SocketDeviceProvider>(socketName);
}

} // namespace platform
