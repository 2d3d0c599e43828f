// The handle table: every HANDLE names a kernel object of a known kind, so that a handle of the
// wrong kind or a closed one fails with ERROR_INVALID_HANDLE as on the platform.
#pragma once

#include "platform/api.h"
#include "win32/base.h"

#include <memory>
#include <optional>

namespace platform {

enum class HandleKind { Device, Mutex, Token, EventSource, File, Process, Snapshot, RegistryKey, Other };

class PLATFORM_API KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual HandleKind kind() const = 0;
    // WaitForSingleObject on this object; objects that cannot be waited on fail with ERROR_INVALID_HANDLE.
    virtual DWORD wait(DWORD milliseconds);
};

// Enters an object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
PLATFORM_API HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is unknown, closed or of another kind.
PLATFORM_API std::shared_ptr<KernelObject> lookupHandle(HANDLE handle, HandleKind kind);
// The object behind a handle whatever its kind, or null.
PLATFORM_API std::shared_ptr<KernelObject> lookupAnyHandle(HANDLE handle);
// Removes the handle; false when it was not open (or, with a kind, is of another kind).
PLATFORM_API bool removeHandle(HANDLE handle);
PLATFORM_API bool removeHandle(HANDLE handle, std::optional<HandleKind> kind);

template <class T> std::shared_ptr<T> lookupHandleAs(HANDLE handle, HandleKind kind) {
    return std::static_pointer_cast<T>(lookupHandle(handle, kind));
}

} // namespace platform
