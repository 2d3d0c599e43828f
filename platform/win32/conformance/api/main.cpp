// The suite's entry: on our platform every run gets a machine of its own, as any program of the
// system gets one; on Windows the real platform needs nothing.
#include "api_test.h"

#include <cstdio>

#ifndef _WIN32
#include "platform/testing/temp_machine.h"
#endif

namespace api_test {

std::string uniqueName(const char* what) {
    static int counter = 0;
    char name[96];
    std::snprintf(name, sizeof name, "SysmonApiTest_%s_%lu_%d", what,
                  static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    return name;
}

bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

std::string scratchFolder() {
    char path[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, path);
    return n ? std::string(path, n) : std::string();
}

} // namespace api_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    platform::testing::TempMachine machine;
#endif
    return RUN_ALL_TESTS();
}
