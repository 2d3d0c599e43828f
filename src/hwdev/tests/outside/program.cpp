// An outside program: uses the installed hwdev.h and libhwdev.so only.
#include <hwdev.h>

#include <cstdio>

int main() {
    CQMX_Ioctl io;
    // No board on this machine: the open fails and a request on the closed object fails at once.
    int opened = io.GetDrvHandle();
    int major = -1, minor = -1;
    int version = io.GetDrvVersion(&major, &minor);
    int millivolts = 0;
    CZR_Volt().Calc(1, 186, &millivolts);
    std::printf("open=%d version=%d volt=%d\n", opened, version, millivolts);
    return 0;
}
