#include "framework/afxsock.h"

#include <sys/socket.h>
#include <unistd.h>

BOOL AfxSocketInit(void*) {
    // BSD sockets need no start-up; what can fail is the process being refused sockets at all.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FALSE;
    ::close(fd);
    return TRUE;
}
