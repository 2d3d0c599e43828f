#include "platform/devices.h"
#include "platform/guard.h"
#include "platform/handles.h"
#include "platform/machine.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace platform {
namespace {

class DeviceObject final : public KernelObject {
public:
    explicit DeviceObject(std::unique_ptr<DeviceConnection> c) : connection(std::move(c)) {}
    HandleKind kind() const override { return HandleKind::Device; }
    std::unique_ptr<DeviceConnection> connection;
    std::mutex mutex; // one request at a time per handle, as a synchronous handle behaves
};

std::mutex g_mutex;
std::shared_ptr<DeviceProvider> g_override;

std::shared_ptr<DeviceProvider> socketProvider() {
    static std::shared_ptr<DeviceProvider> p = makeSocketDeviceProvider();
    return p;
}

// The owner of the host's own hardware speaks the same protocol on a socket of its own.
std::shared_ptr<DeviceProvider> hostProvider() {
    static std::shared_ptr<DeviceProvider> p = makeSocketDeviceProvider("hwhost.sock");
    return p;
}

// The provider that serves `name` on this machine, or null when the machine routes it nowhere.
std::shared_ptr<DeviceProvider> providerFor(const std::string& name) {
    {
        std::lock_guard lock(g_mutex);
        if (g_override) return g_override;
    }
    std::string backend;
    try {
        backend = machineSettings().deviceBackend(name);
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        return nullptr;
    }
    if (backend == "hwsim") return socketProvider();
    if (backend == "linux") return hostProvider();
    if (backend != "none") reportMachineError("machine: unknown device backend '" + backend + "' for " + name);
    return nullptr;
}

constexpr const char kDevicePrefix[] = "\\\\.\\";

} // namespace

void setDeviceProvider(std::shared_ptr<DeviceProvider> provider) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(provider);
}

} // namespace platform

WIN32_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                    HANDLE) try {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path(lpFileName);
    // Only the device namespace is served here; the system opens no plain file through this call.
    if (path.rfind(platform::kDevicePrefix, 0) != 0 || path.size() == sizeof platform::kDevicePrefix - 1) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string name = path.substr(sizeof platform::kDevicePrefix - 1);
    auto provider = platform::providerFor(name);
    if (!provider) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    auto connection = provider->open(name, error);
    if (!connection) {
        SetLastError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = platform::insertHandle(std::make_shared<platform::DeviceObject>(std::move(connection)));
    SetLastError(ERROR_SUCCESS);
    return h;
}
WIN32_CATCH(INVALID_HANDLE_VALUE)

WIN32_API BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                      DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                      LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) try {
    auto device = platform::lookupHandleAs<platform::DeviceObject>(hDevice, platform::HandleKind::Device);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Synchronous calls only: without an overlapped record the count pointer is required.
    if ((!lpBytesReturned && !lpOverlapped) || (nInBufferSize && !lpInBuffer) || (nOutBufferSize && !lpOutBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::IoctlResult result;
    {
        std::lock_guard lock(device->mutex);
        result = device->connection->ioctl(dwIoControlCode, static_cast<const BYTE*>(lpInBuffer), nInBufferSize,
                                           nOutBufferSize);
    }
    // A provider never writes past the caller's buffer, whatever it was sent.
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(result.reply.size(), nOutBufferSize));
    if (n) std::memcpy(lpOutBuffer, result.reply.data(), n);
    if (lpBytesReturned) *lpBytesReturned = n;
    if (result.error != ERROR_SUCCESS) {
        SetLastError(result.error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)
