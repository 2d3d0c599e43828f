/*
 * Maps handle numbers to shared kernel objects in one process-wide table guarded by a mutex.
 * Inserting gives the table a share of the object, a lookup hands the caller another, and removal
 * drops the table's, so an object closed while in use lives until its last user lets go. The Win32
 * calls at the end report an unknown handle as ERROR_INVALID_HANDLE.
 */
#include "platform/handles.h"
#include "platform/guard.h"

#include <windows.h>

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values are never reused within a process, so a stale handle cannot reach a new object.
    std::uintptr_t next = 0x100;
};

Table& table() {
    static Table* t = new Table; // outlives static destructors of other libraries
    return *t;
}

} // namespace

// The base answer: an object with no wait of its own fails at once, whatever the timeout.
DWORD KernelObject::wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::uintptr_t value = t.next;
    // The first handles are thus 0x100, 0x104 and 0x108.
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle, HandleKind kind) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
    return it->second;
}

std::shared_ptr<KernelObject> lookupAnyHandle(HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle) { return removeHandle(handle, std::nullopt); }

bool removeHandle(HANDLE handle, std::optional<HandleKind> kind) {
    // Must stay declared above the lock: locals are destroyed in reverse order, so the mutex is
    // released first.
    std::shared_ptr<KernelObject> doomed; // destroyed outside the lock: closing may do I/O
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end() || (kind && it->second->kind() != *kind)) return false;
    doomed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

} // namespace platform

WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) try {
    auto object = platform::lookupAnyHandle(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The table is unlocked by now, so a long wait does not hold up other handle calls.
    return object->wait(dwMilliseconds);
}
WIN32_CATCH(WAIT_FAILED)

WIN32_API BOOL WINAPI CloseHandle(HANDLE hObject) try {
    if (!platform::removeHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
WIN32_CATCH(FALSE)
