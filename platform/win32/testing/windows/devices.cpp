// The device seam: CreateFileA of "\\.\Name", DeviceIoControl and CloseHandle of the system's modules
// reach the provider a test installed (the recording device); without one, the platform answers.
#include "imports.h"

#include "platform/devices.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace {

using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using DeviceIoControlFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

struct Seam {
    std::mutex mutex;
    std::shared_ptr<DeviceProvider> provider;
    // Each open device is a real event handle of its own, so its value is unique and a handle the
    // platform gave out cannot be taken for it.
    std::map<HANDLE, std::shared_ptr<DeviceConnection>> open;
    CreateFileFn createFile = nullptr;
    DeviceIoControlFn deviceIoControl = nullptr;
    CloseHandleFn closeHandle = nullptr;
};

Seam& seam() {
    static Seam* s = new Seam; // used by the system's DLLs until the process ends
    return *s;
}

std::shared_ptr<DeviceConnection> connectionOf(HANDLE h) {
    std::lock_guard lock(seam().mutex);
    auto it = seam().open.find(h);
    return it == seam().open.end() ? nullptr : it->second;
}

HANDLE WINAPI SeamCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ) {
    std::shared_ptr<DeviceProvider> provider;
    {
        std::lock_guard lock(seam().mutex);
        provider = seam().provider;
    }
    if (!provider || !name || std::strncmp(name, "\\\\.\\", 4) != 0)
        return seam().createFile(name, access, share, sa, disposition, flags, templ);
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::unique_ptr<DeviceConnection> c = provider->open(name + 4, error);
    if (!c) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!h) return INVALID_HANDLE_VALUE;
    {
        std::lock_guard lock(seam().mutex);
        seam().open[h] = std::move(c);
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL WINAPI SeamDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
    std::shared_ptr<DeviceConnection> c = connectionOf(h);
    if (!c) return seam().deviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
    if ((!returned && !overlapped) || (inSize && !in) || (outSize && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    IoctlResult result = c->ioctl(code, static_cast<const BYTE*>(in), inSize, outSize);
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(result.reply.size(), outSize));
    if (n) std::memcpy(out, result.reply.data(), n);
    if (returned) *returned = n;
    SetLastError(result.error);
    return result.error == ERROR_SUCCESS;
}

BOOL WINAPI SeamCloseHandle(HANDLE h) {
    {
        std::lock_guard lock(seam().mutex);
        seam().open.erase(h);
    }
    return seam().closeHandle(h);
}

} // namespace

void setDeviceProvider(std::shared_ptr<DeviceProvider> provider) {
    testing::windows::installSeams();
    std::lock_guard lock(seam().mutex);
    seam().provider = std::move(provider);
}

namespace testing::windows {

void installDeviceSeam() {
    Seam& s = seam();
    s.createFile = platformFunction<CreateFileFn>("kernel32.dll", "CreateFileA");
    s.deviceIoControl = platformFunction<DeviceIoControlFn>("kernel32.dll", "DeviceIoControl");
    s.closeHandle = platformFunction<CloseHandleFn>("kernel32.dll", "CloseHandle");
    // The tests close the handles they were given, so the program's own calls come here too.
    redirectImport("CreateFileA", &SeamCreateFileA, true);
    redirectImport("DeviceIoControl", &SeamDeviceIoControl, true);
    redirectImport("CloseHandle", &SeamCloseHandle, true);
}

} // namespace testing::windows
} // namespace platform
