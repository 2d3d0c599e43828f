// Winsock 1.1 over BSD sockets: a SOCKET is the descriptor, the error is the thread's errno.
#define PLATFORM_WINSOCK_IMPLEMENTATION
#include "win32/winsock.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include "platform/guard.h"
#include "platform/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// One pairing, searched from the top in both directions. EBADF and ENOTSOCK both read as
// WSAENOTSOCK, but setting WSAENOTSOCK stores EBADF, whose row comes first; moving rows can
// therefore change what is stored.
struct Code {
    int err;
    int wsa;
};
// errno to Winsock; the first row of a Winsock code is also its way back.
constexpr Code kCodes[] = {
    {EINTR, WSAEINTR},         {EBADF, WSAENOTSOCK},         {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},        {EFAULT, WSAEFAULT},          {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},       {ENFILE, WSAEMFILE},          {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS}, {EALREADY, WSAEALREADY}, {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ}, {EMSGSIZE, WSAEMSGSIZE}, {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT}, {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT}, {EOPNOTSUPP, WSAEOPNOTSUPP}, {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT}, {EADDRINUSE, WSAEADDRINUSE}, {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},   {ENETUNREACH, WSAENETUNREACH}, {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED}, {ECONNRESET, WSAECONNRESET}, {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},      {EISCONN, WSAEISCONN},        {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN}, {ETIMEDOUT, WSAETIMEDOUT},    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN}, {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Winsock's own results that have no errno: kept per thread, valid while errno is unchanged.
thread_local int t_wsaOnly = 0;
// The errno stored together with the code above. WSANOTINITIALISED is kept with EINVAL; once a
// later failure sets EBADF, the two differ and WSAENOTSOCK is reported instead.
thread_local int t_wsaOnlyErrno = 0;

int wsaFromErrno(int e) {
    if (e == 0) return 0;
    for (const Code& c : kCodes)
        if (c.err == e) return c.wsa;
    return WSAEINVAL;
}

// Stores the errno form only; the translation waits until WSAGetLastError is called.
int fail(int err) {
    errno = err;
    return SOCKET_ERROR;
}

// A descriptor that cannot be queried counts as not a datagram socket. The query may change errno
// itself, so callers must save theirs first.
bool isDatagram(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// A datagram socket hears of a refused port as a reset, as on the platform.
int failFromErrno(int fd) {
    int e = errno;
    if (e == ECONNREFUSED && isDatagram(fd)) e = ECONNRESET;
    return fail(e);
}

// Values above the int range, INVALID_SOCKET among them, become -1, which the system refuses with
// EBADF instead of reaching some other descriptor through truncation.
int fdOf(SOCKET s) { return s > static_cast<SOCKET>(0x7FFFFFFF) ? -1 : static_cast<int>(s); }

// Guards g_startups, which belongs to the process, unlike the error state and the host record,
// which are per thread.
std::mutex g_startupMutex;
int g_startups = 0;

// Owns what a returned hostent points to: entry refers to name, aliases and list, and list refers
// to the elements of addrs. Changing name or addrs afterwards can leave those pointers dangling.
struct HostRecord {
    std::string name;
    std::vector<in_addr_t> addrs;
    std::vector<char*> list;
    char* aliases[1] = {nullptr};
    hostent entry{};
};
// A result stays valid until the same thread looks up another name, and the caller must not free
// it.
thread_local HostRecord t_host;

std::string ownName() {
    char buf[256] = {};
    // The byte held back keeps the text terminated even if the system cuts a long name without
    // adding a zero.
    if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
    return buf;
}

// The host's IPv4 interfaces that are up, or the machine's own list (machine.conf `net.addresses`),
// in their order.
std::vector<in_addr_t> machineInterfaces() {
    std::vector<in_addr_t> out;
    std::optional<std::string> configured;
    // Unreadable settings are reported and then treated like a missing entry, so the lookup goes
    // on with the host's interfaces.
    try {
        configured = platform::machineSettings().get("net.addresses");
    } catch (const platform::MachineError& e) {
        platform::reportMachineError(e.what());
    }
    // A configured list is final: even when it holds no usable address, the host's cards are not
    // consulted.
    if (configured) {
        // Validated when machine.conf is read; anything else here is skipped.
        std::istringstream words(*configured);
        for (std::string w; std::getline(words >> std::ws, w, ',');) {
            in_addr a{};
            if (::inet_pton(AF_INET, w.substr(0, w.find_last_not_of(" \t") + 1).c_str(), &a) == 1)
                out.push_back(a.s_addr);
        }
        return out;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // An interface may have no address at all, so ifa_addr is tested before its family is
        // read.
        for (ifaddrs* i = list; i; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP))
                out.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        ::freeifaddrs(list);
    }
    return out;
}

} // namespace

WIN32_API int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) try {
    if (!lpWSAData) return WSAEFAULT;
    if (LOBYTE(wVersionRequested) < 1 || (LOBYTE(wVersionRequested) == 1 && HIBYTE(wVersionRequested) < 1))
        return WSAVERNOTSUPPORTED;
    *lpWSAData = {};
    lpWSAData->wVersion = MAKEWORD(1, 1);
    lpWSAData->wHighVersion = MAKEWORD(1, 1);
    std::strcpy(lpWSAData->szDescription, "Windows Sockets over BSD sockets");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    lpWSAData->iMaxSockets = 1024;
    lpWSAData->iMaxUdpDg = 65467;
    std::lock_guard lock(g_startupMutex);
    ++g_startups;
    return 0;
}
WINSOCK_CATCH_RESULT()

WIN32_API int WINAPI WSACleanup(void) try {
    std::lock_guard lock(g_startupMutex);
    if (g_startups == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --g_startups;
    return 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

WIN32_API int WINAPI WSAGetLastError(void) try {
    int e = errno;
    if (t_wsaOnly && e == t_wsaOnlyErrno) return t_wsaOnly;
    return wsaFromErrno(e);
}
WIN32_CATCH(0)

WIN32_API void WINAPI WSASetLastError(int iError) try {
    t_wsaOnly = 0;
    for (const Code& c : kCodes) {
        if (c.wsa == iError) {
            errno = c.err;
            return;
        }
    }
    // A code without an errno of its own (WSANOTINITIALISED, WSAHOST_NOT_FOUND ...).
    errno = iError == 0 ? 0 : EINVAL;
    t_wsaOnly = iError;
    t_wsaOnlyErrno = errno;
}
WIN32_CATCH()

namespace platform {

int winsockErrorFromException() noexcept {
    int e = errnoFromException();
    return e == 0 ? ERROR_INTERNAL_ERROR : wsaFromErrno(e);
}

void failedSocketCall() noexcept {
    WSASetLastError(winsockErrorFromException());
}

} // namespace platform

namespace platform::winsock {

WINSOCK_API int closesocket(SOCKET s) try {
    int fd = fdOf(s);
    if (fd < 0) return fail(ENOTSOCK);
    if (::close(fd) != 0) return fail(errno == EBADF ? ENOTSOCK : errno);
    return 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int bind(SOCKET s, const struct sockaddr* name, int namelen) try {
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return fail(EFAULT);
    if (::bind(fdOf(s), name, sizeof(sockaddr_in)) != 0) return failFromErrno(fdOf(s));
    return 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                       int tolen) try {
    if (len < 0 || (!buf && len > 0)) return fail(EFAULT);
    if (!to || tolen < static_cast<int>(sizeof(sockaddr_in))) return fail(EFAULT);
    (void)flags; // no send flag of Winsock 1.1 changes a datagram
    for (;;) {
        ssize_t n = ::sendto(fdOf(s), buf, static_cast<size_t>(len), MSG_NOSIGNAL, to, sizeof(sockaddr_in));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return failFromErrno(fdOf(s));
    }
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) try {
    if (len < 0 || (!buf && len > 0)) return fail(EFAULT);
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return fail(EFAULT);
    sockaddr_in in{};
    socklen_t inLen;
    ssize_t n;
    do {
        inLen = sizeof in;
        n = ::recvfrom(fdOf(s), buf, static_cast<size_t>(len), (flags & MSG_PEEK) | MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&in), &inLen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failFromErrno(fdOf(s));
    if (from) {
        std::memcpy(from, &in, sizeof in);
        *fromlen = sizeof in;
    }
    // Longer than the buffer: the buffer holds its beginning and the rest is lost, as on the platform.
    if (n > len) return fail(EMSGSIZE);
    return static_cast<int>(n);
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int getsockname(SOCKET s, struct sockaddr* name, int* namelen) try {
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) return fail(EFAULT);
    socklen_t len = static_cast<socklen_t>(*namelen);
    if (::getsockname(fdOf(s), name, &len) != 0) return failFromErrno(fdOf(s));
    *namelen = static_cast<int>(len);
    return 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) try {
    if (!optval || optlen < static_cast<int>(sizeof(int))) return fail(EFAULT);
    if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
        // The platform gives these in milliseconds as a DWORD.
        DWORD ms;
        std::memcpy(&ms, optval, sizeof ms);
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        if (::setsockopt(fdOf(s), level, optname, &tv, sizeof tv) != 0) return failFromErrno(fdOf(s));
        return 0;
    }
    if (::setsockopt(fdOf(s), level, optname, optval, static_cast<socklen_t>(optlen)) != 0)
        return failFromErrno(fdOf(s));
    return 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) try {
    if (!argp) return fail(EFAULT);
    int fd = fdOf(s);
    if (cmd == static_cast<LONG>(FIONBIO)) {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0) return failFromErrno(fd);
        fl = *argp ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        return ::fcntl(fd, F_SETFL, fl) == 0 ? 0 : failFromErrno(fd);
    }
    if (cmd == static_cast<LONG>(FIONREAD)) {
        int n = 0;
        if (::ioctl(fd, FIONREAD, &n) != 0) return failFromErrno(fd);
        *argp = static_cast<ULONG>(n);
        return 0;
    }
    return fail(EINVAL);
}
WINSOCK_CATCH(SOCKET_ERROR)

WINSOCK_API int waitReadable(SOCKET s, DWORD ms) try {
    pollfd p{fdOf(s), POLLIN, 0};
    if (p.fd < 0) return fail(ENOTSOCK);
    int r;
    do {
        r = ::poll(&p, 1, ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return failFromErrno(p.fd);
    if (r > 0 && (p.revents & POLLNVAL)) return fail(ENOTSOCK);
    return r > 0 ? 1 : 0;
}
WINSOCK_CATCH(SOCKET_ERROR)

// As the platform's resolver answers for its own name while a network card is up: the cards'
// addresses only; the loopback only when there is nothing else.
std::vector<in_addr_t> ownAddresses(const std::vector<in_addr_t>& interfaces) {
    std::vector<in_addr_t> out;
    for (in_addr_t a : interfaces)
        if ((ntohl(a) >> 24) != IN_LOOPBACKNET && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    if (out.empty()) out.push_back(htonl(INADDR_LOOPBACK));
    return out;
}

WINSOCK_API struct hostent* gethostbyname(const char* name) try {
    // As in Winsock, no name at all is the local computer, like "".
    if (!name) name = "";
    HostRecord& h = t_host;
    h.addrs.clear();
    std::string own = ownName();
    in_addr literal{};
    if (*name == '\0' || ::strcasecmp(name, own.c_str()) == 0) {
        h.name = own;
        h.addrs = ownAddresses(machineInterfaces());
    } else if (::inet_aton(name, &literal) != 0) {
        h.name = name;
        h.addrs.push_back(literal.s_addr);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* res = nullptr;
        int rc = ::getaddrinfo(name, nullptr, &hints, &res);
        if (rc != 0) {
            WSASetLastError(rc == EAI_AGAIN ? WSATRY_AGAIN : rc == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND);
            return nullptr;
        }
        h.name = res->ai_canonname ? res->ai_canonname : name;
        for (addrinfo* i = res; i; i = i->ai_next) {
            in_addr_t a = reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr;
            bool seen = false;
            for (in_addr_t b : h.addrs) seen = seen || a == b;
            if (!seen) h.addrs.push_back(a);
        }
        ::freeaddrinfo(res);
    }
    h.list.clear();
    for (in_addr_t& a : h.addrs) h.list.push_back(reinterpret_cast<char*>(&a));
    h.list.push_back(nullptr);
    h.entry.h_name = h.name.data();
    h.entry.h_aliases = h.aliases;
    h.entry.h_addrtype = AF_INET;
    h.entry.h_length = 4;
    h.entry.h_addr_list = h.list.data();
    return &h.entry;
}
WINSOCK_CATCH(nullptr)

} // namespace platform::winsock
