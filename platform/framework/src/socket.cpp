#if defined(_WIN32)
// Before windows.h, which would bring the older sockets interface.
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

#include "framework/socket.h"

#include "framework/afxsock.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include "platform/clock.h"
#include "platform/ui.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#endif

namespace {

constexpr int kSocketError = -1;
// How often a waiting call looks at the thread's queue where nothing wakes it (the platform's own
// sockets, or a thread that runs a toolkit's loop).
constexpr int kPendingSliceMs = 20;

// Windows Sockets codes.
constexpr int WsaEintr = 10004;
constexpr int WsaEbadf = 10009;
constexpr int WsaEacces = 10013;
constexpr int WsaEfault = 10014;
constexpr int WsaEinval = 10022;
constexpr int WsaEmfile = 10024;
constexpr int WsaEwouldblock = 10035;
constexpr int WsaEnotsock = 10038;
constexpr int WsaEmsgsize = 10040;
constexpr int WsaEafnosupport = 10047;
constexpr int WsaEaddrinuse = 10048;
constexpr int WsaEaddrnotavail = 10049;
constexpr int WsaEnetdown = 10050;
constexpr int WsaEnetunreach = 10051;
constexpr int WsaEconnaborted = 10053;
constexpr int WsaEconnreset = 10054;
constexpr int WsaEnobufs = 10055;
constexpr int WsaEnotconn = 10057;
constexpr int WsaEhostunreach = 10065;

// Kept per thread, so one thread's failure does not overwrite the code another is about to read. A
// successful call leaves the old value in place.
thread_local int t_lastError = 0;

int fail(int code) {
    t_lastError = code;
    ::SetLastError(static_cast<DWORD>(code));
    return kSocketError;
}

#if !defined(_WIN32)
int fromErrno(int e) {
    switch (e) {
    case EINTR: return WsaEintr;
    case EBADF: return WsaEbadf;
    case EACCES: return WsaEacces;
    case EFAULT: return WsaEfault;
    case EINVAL: return WsaEinval;
    case EMFILE:
    case ENFILE: return WsaEmfile;
    case EAGAIN: return WsaEwouldblock;
    case ENOTSOCK: return WsaEnotsock;
    case EMSGSIZE: return WsaEmsgsize;
    case EAFNOSUPPORT: return WsaEafnosupport;
    case EADDRINUSE: return WsaEaddrinuse;
    case EADDRNOTAVAIL: return WsaEaddrnotavail;
    case ENETDOWN: return WsaEnetdown;
    case ENETUNREACH: return WsaEnetunreach;
    case ECONNABORTED: return WsaEconnaborted;
    case ECONNREFUSED: // a datagram answered by "port unreachable", as the platform reports it
    case ECONNRESET: return WsaEconnreset;
    case ENOBUFS:
    case ENOMEM: return WsaEnobufs;
    case ENOTCONN: return WsaEnotconn;
    case EHOSTUNREACH: return WsaEhostunreach;
    default: return WsaEinval;
    }
}
#endif

#if defined(_WIN32)
// The platform gives the Windows Sockets codes itself; its handles fit the member's int.
int lastSocketError() { return ::WSAGetLastError(); }
int openSocket(int type, int protocol) {
    // The platform's sockets need their start-up first; a program that skipped it still gets one.
    if (!AfxSocketInit(nullptr)) return -1;
    SOCKET s = ::socket(AF_INET, type == 2 ? SOCK_DGRAM : SOCK_STREAM, protocol);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void closeSocket(int s) { ::closesocket(static_cast<SOCKET>(s)); }
int pollSocket(pollfd* p, int n, int ms) {
    return ::WSAPoll(p, static_cast<ULONG>(n), ms);
}
constexpr int kNoSignal = 0;
#else
int lastSocketError() { return fromErrno(errno); }
int openSocket(int type, int protocol) {
    return ::socket(AF_INET, (type == 2 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, protocol);
}
void closeSocket(int s) { ::close(s); }
int pollSocket(pollfd* p, int n, int ms) {
    return ::poll(p, static_cast<nfds_t>(n), ms);
}
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

#if !defined(_WIN32)
// The thread's queue as a descriptor: while a call waits, the window layer's wake of this thread
// (a message posted or sent to it) makes the eventfd readable, so the wait needs no timeout.
class QueueWaker : public platform::ui::EventLoop {
public:
    QueueWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), serial_(nextSerial()) {}
    ~QueueWaker() override {
        if (fd_ >= 0) ::close(fd_);
    }
    QueueWaker(const QueueWaker&) = delete;
    QueueWaker& operator=(const QueueWaker&) = delete;
    int fd() const { return fd_; }
    // Never 0, and never the same for two wakers (descriptor numbers are reused).
    unsigned long serial() const { return serial_; }
    // How many times it was emptied: a socket that looked at the queue before the last time must
    // look again, since what woke it was taken by another wait (only its own thread drains it).
    unsigned long drained() const { return drained_; }
    void drain() {
        std::uint64_t n;
        (void)!::read(fd_, &n, sizeof n);
        ++drained_;
    }
    void wait(std::int64_t deadline) override {
        int ms = -1;
        if (deadline != std::numeric_limits<std::int64_t>::max())
            ms = static_cast<int>(std::clamp<std::int64_t>(deadline - platform::clock().now(), 0, 60000));
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, ms);
        drain();
    }
    void wake() override {
        std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }

private:
    static unsigned long nextSerial() {
        static std::atomic<unsigned long> last{0};
        return ++last;
    }
    int fd_;
    unsigned long serial_;
    unsigned long drained_ = 0;
};

// The calling thread's waker, made once; installed as the thread's loop only while a call waits.
std::shared_ptr<QueueWaker> threadWaker() {
    thread_local std::shared_ptr<QueueWaker> waker = std::make_shared<QueueWaker>();
    return waker->fd() >= 0 ? waker : nullptr;
}
#endif

bool toAddress(UINT port, LPCSTR host, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (!host || !*host) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return ::inet_pton(AF_INET, host, &out.sin_addr) == 1;
}

} // namespace

CSocket::CSocket() = default;

CSocket::~CSocket() { Close(); }

BOOL CSocket::Socket(int type, long, int protocol, int family) {
    if (m_hSocket >= 0) return fail(WsaEinval), FALSE;
    if (family != AF_INET) return fail(WsaEafnosupport), FALSE;
    int fd = openSocket(type, protocol);
    if (fd < 0) return fail(lastSocketError()), FALSE;
    m_hSocket = fd;
    return TRUE;
}

BOOL CSocket::Create(UINT port, int type, long events, LPCSTR address) {
    if (!Socket(type, events)) return FALSE;
    if (!Bind(port, address)) {
        // The code from Bind is held across Close and recorded again, so the caller reads why
        // binding failed. Close also resets m_hSocket, so Create can be tried again.
        int code = t_lastError;
        Close();
        fail(code);
        return FALSE;
    }
    return TRUE;
}

BOOL CSocket::Bind(UINT port, LPCSTR address) {
    sockaddr_in a{};
    if (!toAddress(port, address, a)) return fail(WsaEinval), FALSE;
    return Bind(reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

BOOL CSocket::Bind(const sockaddr* addr, int len) {
    if (m_hSocket < 0) return fail(WsaEnotsock), FALSE;
    if (!addr || len < static_cast<int>(sizeof(sockaddr_in))) return fail(WsaEfault), FALSE;
    if (::bind(m_hSocket, addr, static_cast<socklen_t>(len)) != 0) return fail(lastSocketError()), FALSE;
    return TRUE;
}

// Looks for WM_QUIT without removing it, so the thread's message loop still finds it once the
// blocked receive has returned.
BOOL CSocket::OnMessagePending() {
    MSG m;
    if (::PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
        CancelBlockingCall();
        return TRUE;
    }
    return FALSE;
}

bool CSocket::waitReadable() {
    m_bCancel = false;
    m_bBlocking = true;
    bool ready = false;
#if !defined(_WIN32)
    // Sleeps in a wait set of the socket and the thread's waker, kept from one wait to the next. The
    // waker stays the thread's loop until the socket is closed, so that between two waits too every
    // message makes it readable: the queue need then be looked at only when it is.
    std::shared_ptr<QueueWaker> waker = threadWaker();
    bool own = false;
    bool look = true;
    if (waker) {
        platform::ui::EventLoop* current = platform::ui::currentThreadEventLoop();
        bool registered = current == waker.get();
        if (current == nullptr) {
            platform::ui::setThreadEventLoop(waker);
            registered = true;
        }
        // Another loop is a toolkit's: its thread looks at the queue every slice (below).
        if (registered) {
            // Made anew when the socket waits on another thread than before (that thread's waker).
            if (m_nWaitWaker != waker->serial()) {
                if (m_hWait >= 0) ::close(m_hWait);
                m_hWait = ::epoll_create1(EPOLL_CLOEXEC);
                epoll_event socketReady{}, queued{};
                socketReady.events = queued.events = EPOLLIN;
                socketReady.data.u32 = 0;
                queued.data.u32 = 1;
                if (m_hWait >= 0 && (::epoll_ctl(m_hWait, EPOLL_CTL_ADD, m_hSocket, &socketReady) != 0 ||
                                     ::epoll_ctl(m_hWait, EPOLL_CTL_ADD, waker->fd(), &queued) != 0)) {
                    ::close(m_hWait);
                    m_hWait = -1;
                }
                m_nWaitWaker = m_hWait >= 0 ? waker->serial() : 0;
            } else {
                // Registered and looked at since the last drain: every message since is in the waker.
                look = current == nullptr || m_nLooked != waker->drained();
            }
            own = m_hWait >= 0;
        }
    }
    if (own) {
        for (;;) {
            if (look) {
                m_nLooked = waker->drained();
                OnMessagePending();
                if (m_bCancel) {
                    fail(WsaEintr);
                    break;
                }
            }
            epoll_event events[2];
            int n = ::epoll_wait(m_hWait, events, 2, -1);
            if (n < 0 && errno != EINTR) {
                fail(lastSocketError());
                break;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u32 == 1)
                    waker->drain();
                else
                    ready = true;
            }
            // A message that came with the datagram is looked at by the next wait.
            if (ready) break;
            look = m_nLooked != waker->drained();
        }
        m_bBlocking = false;
        return ready;
    }
#endif
    pollfd p{};
    p.fd = static_cast<decltype(pollfd::fd)>(m_hSocket);
    p.events = POLLIN;
    for (;;) {
        OnMessagePending();
        if (m_bCancel) {
            fail(WsaEintr);
            break;
        }
        int r = pollSocket(&p, 1, kPendingSliceMs);
        if (r > 0) {
            ready = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            fail(lastSocketError());
            break;
        }
    }
    m_bBlocking = false;
    return ready;
}

int CSocket::ReceiveFrom(void* buf, int len, sockaddr* addr, int* addrLen, int flags) {
    if (m_hSocket < 0) return fail(WsaEnotsock);
    if (!buf || len < 0 || (addr && (!addrLen || *addrLen < static_cast<int>(sizeof(sockaddr_in)))))
        return fail(WsaEfault);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
#if defined(_WIN32)
    // The platform cuts a long datagram and says so with WSAEMSGSIZE, which is the answer here too.
    if (!waitReadable()) return kSocketError;
    int n = ::recvfrom(static_cast<SOCKET>(m_hSocket), static_cast<char*>(buf), len, flags,
                       reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) return fail(lastSocketError());
#else
    auto receive = [&](int more) {
        fromLen = sizeof from;
        return ::recvfrom(m_hSocket, buf, static_cast<size_t>(len), flags | MSG_TRUNC | more,
                          reinterpret_cast<sockaddr*>(&from), &fromLen);
    };
    // Under load a datagram is usually waiting: take it at once, and block (with the pending
    // message hook) only when there is none.
    ssize_t n = receive(MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitReadable()) return kSocketError;
        n = receive(0);
    }
    if (n < 0) return fail(lastSocketError());
#endif
    if (addr) {
        std::memcpy(addr, &from, sizeof from);
        *addrLen = static_cast<int>(sizeof from);
    }
    // A datagram longer than the buffer is cut and reported, as the platform does.
    if (n > len) return fail(WsaEmsgsize);
    return static_cast<int>(n);
}

int CSocket::ReceiveFrom(void* buf, int len, CString& address, UINT& port, int flags) {
    sockaddr_in from{};
    int fromLen = sizeof from;
    int n = ReceiveFrom(buf, len, reinterpret_cast<sockaddr*>(&from), &fromLen, flags);
    // On failure, a cut datagram included, address and port keep their old values.
    if (n >= 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        address = text;
        port = ntohs(from.sin_port);
    }
    return n;
}

int CSocket::SendTo(const void* buf, int len, const sockaddr* addr, int addrLen, int flags) {
    if (m_hSocket < 0) return fail(WsaEnotsock);
    if (!buf || len < 0 || !addr || addrLen < static_cast<int>(sizeof(sockaddr_in))) return fail(WsaEfault);
    auto n = ::sendto(m_hSocket, static_cast<const char*>(buf), len, flags | kNoSignal, addr,
                      static_cast<socklen_t>(addrLen));
    if (n < 0) return fail(lastSocketError());
    return static_cast<int>(n);
}

int CSocket::SendTo(const void* buf, int len, UINT port, LPCSTR host, int flags) {
    sockaddr_in to{};
    // No host means broadcast here. Passed on as it is, toAddress would turn it into the wildcard
    // address. Linux refuses a broadcast with EACCES, reported as 10013, unless SO_BROADCAST is
    // set on the socket.
    if (!toAddress(port, host && *host ? host : "255.255.255.255", to)) return fail(WsaEinval);
    return SendTo(buf, len, reinterpret_cast<const sockaddr*>(&to), sizeof to, flags);
}

// After a bind to port 0 this tells which port the system chose.
BOOL CSocket::GetSockName(CString& address, UINT& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_hSocket < 0 || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return fail(WsaEnotsock), FALSE;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    address = text;
    port = ntohs(a.sin_port);
    return TRUE;
}

void CSocket::Close() {
#if !defined(_WIN32)
    if (m_hWait >= 0) {
        ::close(m_hWait);
        // The thread's waker, when this socket made it the thread's loop, is its loop no longer.
        std::shared_ptr<QueueWaker> waker = threadWaker();
        if (waker && platform::ui::currentThreadEventLoop() == waker.get())
            platform::ui::setThreadEventLoop(nullptr);
    }
    m_hWait = -1;
    m_nWaitWaker = 0;
#endif
    if (m_hSocket >= 0) closeSocket(m_hSocket);
    m_hSocket = -1;
}

int CSocket::GetLastError() { return t_lastError; }
