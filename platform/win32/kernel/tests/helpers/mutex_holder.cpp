// Another process of the machine for the mutex tests: creates (and with "own", owns) a named mutex,
// says "ready new" or "ready exists" on stdout and then waits to be killed. It gives up by itself after a minute.
#include "platform/machine.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mutex_holder MACHINE_DIR NAME hold|own\n");
        return 2;
    }
    platform::useMachine(argv[1]);
    HANDLE h = CreateMutexA(nullptr, std::strcmp(argv[3], "own") == 0, argv[2]);
    if (!h) {
        std::printf("error %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    // Whether this process created the name: of several started at once exactly one did.
    std::printf("ready %s\n", GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i) usleep(100 * 1000);
    return 0;
}
