#include "platform/guard.h"
#include "platform/machine.h"

#include <windows.h>

#include <cstring>
#include <unistd.h>

WIN32_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) try {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    platform::OsIdentity os;
    try {
        os = platform::machineSettings().os();
    } catch (const platform::MachineError& e) {
        platform::reportMachineError(e.what());
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    info->dwMajorVersion = os.major;
    info->dwMinorVersion = os.minor;
    // The 95 family keeps its version in the high word of the build number, as the platform did.
    info->dwBuildNumber = os.platformId == VER_PLATFORM_WIN32_WINDOWS
                              ? ((os.major << 24) | (os.minor << 16) | (os.build & 0xFFFF))
                              : os.build;
    info->dwPlatformId = os.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strncpy(info->szCSDVersion, os.csdVersion.c_str(), sizeof info->szCSDVersion - 1);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) try {
    if (hModule != nullptr) { // only the executable itself is known by handle
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || !lpFilename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As on the platform: a short buffer gets the truncated, terminated path and ERROR_INSUFFICIENT_BUFFER.
    auto len = static_cast<DWORD>(n);
    if (len >= nSize) {
        std::memcpy(lpFilename, path, nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path, len);
    lpFilename[len] = '\0';
    SetLastError(ERROR_SUCCESS);
    return len;
}
WIN32_CATCH(0)
