// The Reg*A functions: key handles are kernel objects of the handle table; the data lives in the store.
#include "store.h"

#include "platform/guard.h"
#include "platform/handles.h"

#include <windows.h>

#include <cstring>

namespace platform::registry {
namespace {

// A request counts as one for writing if it has either bit, so KEY_WRITE and KEY_ALL_ACCESS do
// too, while KEY_READ does not.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// What a handle made by newHandle refers to. It shares ownership of its store, so an open key
// keeps working on the store it was opened in, even after Store::current() has moved to another or
// Store::release() has dropped it.
class KeyObject final : public KernelObject {
public:
    KeyObject(std::shared_ptr<Store> s, Key k, REGSAM a) : store(std::move(s)), key(std::move(k)), access(a) {}
    HandleKind kind() const override { return HandleKind::RegistryKey; }
    std::shared_ptr<Store> store;
    Key key;
    // The rights asked for when the key was opened. Later calls test these bits, not those of a
    // parent key.
    REGSAM access;
};

// The key a call works on; `key` points into the handle's object, which `object` keeps alive.
struct Resolved {
    std::shared_ptr<Store> store;
    // Stays empty for the predefined keys, whose `key` points to the constants below instead.
    std::shared_ptr<KeyObject> object;
    const Key* key = nullptr;
    REGSAM access = 0;
};

// Paths of subkeys are built on these names, which the schema also gives its two root rows.
const Key kMachineRoot{kLocalMachineId, "HKEY_LOCAL_MACHINE"};
const Key kUserRoot{kCurrentUserId, "HKEY_CURRENT_USER"};

// The predefined keys stand for the roots of the current machine's store with every right.
LONG resolve(HKEY handle, Resolved& out) {
    if (handle == HKEY_LOCAL_MACHINE || handle == HKEY_CURRENT_USER) {
        // Looked up anew on each call, so a predefined key follows a change of the machine
        // directory, while an opened handle stays with its own store.
        out.store = Store::current();
        out.key = handle == HKEY_LOCAL_MACHINE ? &kMachineRoot : &kUserRoot;
        out.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    out.object = lookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(handle), HandleKind::RegistryKey);
    if (!out.object) return ERROR_INVALID_HANDLE;
    out.store = out.object->store;
    // Valid only while `out.object` holds the object, even if another thread closes the handle
    // during the call; don't keep this pointer beyond the Resolved.
    out.key = &out.object->key;
    out.access = out.object->access;
    return ERROR_SUCCESS;
}

// The new key shares the store of `base`, but its rights are just those passed in: they are not
// narrowed to the rights of `base`.
HKEY newHandle(const Resolved& base, Key key, REGSAM access) {
    return reinterpret_cast<HKEY>(insertHandle(std::make_shared<KeyObject>(base.store, std::move(key), access)));
}

// Puts a backslash before each part, so no parts give `base` unchanged, and an empty `base` gives
// a path that starts with a backslash.
std::string joinPath(const std::string& base, const std::vector<std::string>& parts) {
    std::string path = base;
    for (const auto& p : parts) path.append("\\").append(p);
    return path;
}

// Copies a name with its terminator; `cch` counts characters without it on success.
LONG copyName(const std::string& name, LPSTR buffer, LPDWORD cch) {
    if (!buffer || !cch) return ERROR_INVALID_PARAMETER;
    // The terminator needs room too: a name of 4 characters needs *cch to be at least 5, and *cch
    // is 4 afterwards. If the room is too small, neither the buffer nor *cch is changed.
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Splits the 64-bit time into two halves: 0x100000002 gives high 1 and low 2. A null `ft` means
// that the caller doesn't want the time.
void toFileTime(std::int64_t t, PFILETIME ft) {
    if (!ft) return;
    ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xffffffffu);
    ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

} // namespace
} // namespace platform::registry

using namespace platform::registry;

WIN32_API LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                    PHKEY phkResult) try {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    Resolved base;
    if (LONG e = resolve(hKey, base)) return e;
    thread_local std::string path; // keeps its room: most opens then allocate nothing for the path
    if (!subKeyPath(base.key->path, lpSubKey, path)) return ERROR_INVALID_PARAMETER;
    Key key;
    // A missing key is reported before the rights are looked at, so on a read-only store it gives
    // the store's error and not ERROR_ACCESS_DENIED.
    if (LONG e = base.store->findKey(path, key)) return e;
    // Write rights are checked when the key is opened, as the platform's access check does.
    if ((samDesired & kWriteRights) && !base.store->writable()) return ERROR_ACCESS_DENIED;
    *phkResult = newHandle(base, std::move(key), samDesired);
    return ERROR_SUCCESS;
}
// The function's body is a try block, and this macro supplies its handlers, so it must directly
// follow the closing brace.
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                                      LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) try {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    Resolved base;
    if (LONG e = resolve(hKey, base)) return e;
    // Needed on the parent even when the key turns out to exist and is only opened.
    if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::vector<std::string> parts;
    if (!splitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
    Key key;
    // An existing key is only opened: no write lock is taken, and a read-only store serves it for reading.
    LONG e = base.store->findKey(joinPath(base.key->path, parts), key);
    if (e == ERROR_SUCCESS) {
        if ((samDesired & kWriteRights) && !base.store->writable()) return ERROR_ACCESS_DENIED;
        if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = newHandle(base, std::move(key), samDesired);
        return ERROR_SUCCESS;
    }
    // Only a key that is not there leads to creation; any other error of the lookup goes back to
    // the caller.
    if (e != ERROR_FILE_NOT_FOUND) return e;
    bool created = false;
    // Another process may make the key between the lookup and this call, so `created`, not the
    // failed lookup, decides the disposition reported.
    e = base.store->createKey(*base.key, parts, key, created);
    if (e != ERROR_SUCCESS) return e;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = newHandle(base, std::move(key), samDesired);
    return ERROR_SUCCESS;
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegCloseKey(HKEY hKey) try {
    // The predefined keys have no entry in the handle table, so closing them changes nothing and
    // they stay usable.
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    return platform::removeHandle(reinterpret_cast<HANDLE>(hKey), platform::HandleKind::RegistryKey)
               ? ERROR_SUCCESS
               : ERROR_INVALID_HANDLE;
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                       LPDWORD lpcbData) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // A null name is passed on as an empty one, so both address the same value.
    return key.store->queryValue(key.key->id, lpValueName ? lpValueName : "", lpType, lpData, lpcbData);
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                                     DWORD cbData) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // Null data is accepted with a size of 0, which stores a value without data.
    if (!lpData && cbData) return ERROR_NOACCESS;
    return key.store->setValue(key.key->id, lpValueName ? lpValueName : "", dwType, lpData, cbData);
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    // Deleting a value takes the same right as setting one.
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return key.store->deleteValue(key.key->id, lpValueName ? lpValueName : "");
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) try {
    Resolved base;
    if (LONG e = resolve(hKey, base)) return e;
    std::vector<std::string> parts;
    if (!splitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
    if (parts.empty()) return ERROR_INVALID_PARAMETER; // a key does not delete itself, nor a root
    // Joining onto an empty base leaves a leading backslash, which substr(1) takes off: the parts
    // "a" and "b" give "\a\b" and then "a\b". The check above ensures there is a character to
    // remove.
    std::string rest = joinPath("", parts).substr(1);
    return base.store->deleteKey(*base.key, rest);
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                                    LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    if (!(key.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::string name;
    std::int64_t written = 0;
    if (LONG e = key.store->enumKey(key.key->id, dwIndex, name, written)) return e;
    if (LONG e = copyName(name, lpName, lpcchName)) return e;
    if (lpClass && lpcchClass) {
        // The class is reported as empty, which still needs room for its terminator. The name has
        // already been copied by this point.
        if (*lpcchClass == 0) return ERROR_MORE_DATA;
        lpClass[0] = '\0';
        *lpcchClass = 0;
    }
    toFileTime(written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                    LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    std::string name;
    DWORD type = 0;
    LONG e = key.store->enumValue(key.key->id, dwIndex, name, &type, lpData, lpcbData);
    // ERROR_MORE_DATA is let through so that the caller still gets the name and type when only the
    // data buffer is too small; the final return then reports it.
    if (e != ERROR_SUCCESS && e != ERROR_MORE_DATA) return e;
    // A name buffer that is too small decides the result, whatever the data gave, and leaves
    // *lpType unwritten.
    if (LONG n = copyName(name, lpValueName, lpcchValueName)) return n;
    if (lpType) *lpType = type;
    return e;
}
WIN32_CATCH_RESULT()

WIN32_API LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                                       LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                       LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                       LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                       PFILETIME lpftLastWriteTime) try {
    Resolved key;
    if (LONG e = resolve(hKey, key)) return e;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    KeyInfo info;
    if (LONG e = key.store->info(key.key->id, info)) return e;
    if (lpClass && lpcchClass) {
        if (*lpcchClass == 0) return ERROR_MORE_DATA;
        lpClass[0] = '\0';
        *lpcchClass = 0;
    }
    // Each result is optional: a null pointer skips it.
    if (lpcSubKeys) *lpcSubKeys = info.subKeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyLen;
    // Keys have no class here, so the longest one is 0, in line with the empty class returned
    // above.
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = info.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameLen;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueLen;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    toFileTime(info.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}
WIN32_CATCH_RESULT()
