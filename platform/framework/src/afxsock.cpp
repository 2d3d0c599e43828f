#if defined(_WIN32)
// Before windows.h, which would bring the older sockets interface.
#include <winsock2.h>
#endif

#include "framework/afxsock.h"

#if defined(_WIN32)
BOOL AfxSocketInit(void*) {
    // Once per process; the platform counts the start-ups and the process's end cleans up.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? TRUE : FALSE;
}
#else
#include <sys/socket.h>
#include <unistd.h>

BOOL AfxSocketInit(void*) {
    // BSD sockets need no start-up; what can fail is the process being refused sockets at all.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FALSE;
    ::close(fd);
    return TRUE;
}
#endif
