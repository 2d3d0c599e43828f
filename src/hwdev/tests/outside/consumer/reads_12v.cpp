// A program of someone else's: the +12 V reading through the installed hwdev.
#include <hwdev.h>

#include <cstdio>

int main() {
    CQMX_Ioctl driver;
    if (driver.GetDrvHandle() != 0) {
        std::puts("no driver");
        return 2;
    }
    int mv = 0;
    int ok = driver.GetCurrentVolt(2, &mv);
    driver.CloseDrvHandle();
    if (ok != 1) return 3;
    std::printf("+12V %d mV\n", mv);
    return 0;
}
