// Windows Sockets 1.1, the subset the system calls, over the host's BSD sockets.
//
// Winsock and the C library share most names (socket, bind, sockaddr_in, htonl ...), and the
// platform layer itself also speaks BSD sockets in files that include <windows.h>. So the two live
// side by side in one translation unit:
// - the address types, socket(), the byte-order and address-text functions are the C library's:
//   they mean the same here, and a SOCKET is the descriptor (socket() failing gives INVALID_SOCKET);
// - the functions whose Winsock form differs (bind, sendto, recvfrom, closesocket, getsockname,
//   setsockopt, ioctlsocket) are ours, in namespace platform::winsock, reached from the global
//   namespace through forwarding templates that take part only when the first argument is a SOCKET;
//   a call with an int descriptor still goes to the C library;
// - gethostbyname is ours through a macro (the C library's header has been read by then), because
//   the platform resolves its own name to the addresses of its interfaces;
// - WSAGetLastError reads the thread's errno and maps it to the WSAE* code.
// select() stays the C library's; platform::winsock::waitReadable is the platform layer's own wait.
#pragma once

#include "win32/base.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <type_traits>
#include <vector>

typedef UINT_PTR SOCKET;
typedef struct sockaddr SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
// The 64-bit platform's field order.
typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// C++ names (mangled symbols): they never stand in for the C library's functions.
#define WINSOCK_API __attribute__((visibility("default")))

// Written as C++11 (no nested namespace names, no _v traits): the installed headers are included by
// programs of any language level, and some compilers still default to C++14.
namespace platform {
namespace winsock {

WINSOCK_API int bind(SOCKET s, const struct sockaddr* name, int namelen);
WINSOCK_API int closesocket(SOCKET s);
WINSOCK_API int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
WINSOCK_API int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
WINSOCK_API int getsockname(SOCKET s, struct sockaddr* name, int* namelen);
WINSOCK_API int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// The platform's long and u_long are 32 bits (the C library's u_long is not).
WINSOCK_API int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp); // FIONBIO, FIONREAD
// This computer's own name (or "", or a null name) gives its network cards' addresses, the loopback only when
// there is no card (the interfaces are the host's, or machine.conf `net.addresses`); other names are
// resolved by the host. The record is the calling thread's, valid until its next call.
WINSOCK_API struct hostent* gethostbyname(const char* name);
// The rule behind the own name, on a list of interface addresses (network order).
WINSOCK_API std::vector<in_addr_t> ownAddresses(const std::vector<in_addr_t>& interfaces);

// The platform layer's own wait: 1 when a datagram can be received, 0 when `ms` milliseconds of
// real time passed first, SOCKET_ERROR with the error set otherwise.
WINSOCK_API int waitReadable(SOCKET s, DWORD ms);

// Chooses the Winsock form only for a SOCKET.
template <class S>
using IfSocket = typename std::enable_if<std::is_same<S, SOCKET>::value, int>::type;

} // namespace winsock
} // namespace platform

// Winsock calls on a SOCKET; the C library's functions of the same names keep their int descriptors.
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int bind(S s, A&&... a) { return platform::winsock::bind(s, static_cast<A&&>(a)...); }
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int sendto(S s, A&&... a) { return platform::winsock::sendto(s, static_cast<A&&>(a)...); }
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int recvfrom(S s, A&&... a) { return platform::winsock::recvfrom(s, static_cast<A&&>(a)...); }
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int getsockname(S s, A&&... a) { return platform::winsock::getsockname(s, static_cast<A&&>(a)...); }
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int setsockopt(S s, A&&... a) { return platform::winsock::setsockopt(s, static_cast<A&&>(a)...); }
template <class S, class... A, platform::winsock::IfSocket<S> = 0>
int ioctlsocket(S s, A&&... a) { return platform::winsock::ioctlsocket(s, static_cast<A&&>(a)...); }
inline int closesocket(SOCKET s) { return platform::winsock::closesocket(s); }
#ifndef PLATFORM_WINSOCK_IMPLEMENTATION
#define gethostbyname platform::winsock::gethostbyname
#endif

WIN32_API int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
WIN32_API int WINAPI WSACleanup(void);
WIN32_API int WINAPI WSAGetLastError(void);
WIN32_API void WINAPI WSASetLastError(int iError);

#define INVALID_SOCKET (static_cast<SOCKET>(~0))
#define SOCKET_ERROR (-1)

#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
