// Device providers behind CreateFileA("\\.\Name") and DeviceIoControl.
#pragma once

#include "platform/api.h"
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct IoctlResult {
    DWORD error = ERROR_SUCCESS;  // ERROR_SUCCESS when the device carried the request out
    std::vector<BYTE> reply;      // at most the caller's reply size
};

// One open device: what CreateFileA returned a handle for.
class PLATFORM_API DeviceConnection {
public:
    virtual ~DeviceConnection() = default;
    virtual IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) = 0;
};

class PLATFORM_API DeviceProvider {
public:
    virtual ~DeviceProvider() = default;
    // Opens the device `name` (without the "\\.\" prefix). On failure returns null and sets `error`.
    virtual std::unique_ptr<DeviceConnection> open(const std::string& name, DWORD& error) = 0;
};

// Replaces the routing of the machine for this process (tests); null restores it.
PLATFORM_API void setDeviceProvider(std::shared_ptr<DeviceProvider> provider);
// A server of the frame protocol on a Unix stream socket of the machine (by default the board
// simulator's), one connection per handle.
PLATFORM_API std::shared_ptr<DeviceProvider> makeSocketDeviceProvider(const std::string& socketName = "hwsim.sock");

} // namespace platform
