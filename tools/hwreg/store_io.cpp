/*
 * Carries keys and values between the registry and RegFile entries, in both directions. An export
 * goes from a KeyRef through canonical, which settles the spelling of the path, to exportInto,
 * which recurses downwards; an import goes through applyEntries, which hands each entry's path to
 * parseKeyRef and then either removes the tree or creates the key and writes its values. Results
 * are Reg* codes with ERROR_SUCCESS as zero, so "if (LONG e = ...)" means "on failure", and
 * describe turns a code into text. Nothing is remembered between calls, and handles are opened and
 * closed within one function.
 */
#include "store_io.h"

#include "platform/registry.h"

#include <algorithm>
#include <vector>

namespace hwreg {
namespace {

// The length test must come first, because std::equal reads prefix.size() characters of text. The
// casts keep bytes above 127 from reaching toupper as negative numbers.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                  std::toupper(static_cast<unsigned char>(b)); });
}

bool equalNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// An empty first part gives no leading backslash, so paths directly below a root stay relative to
// it.
std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "\\" + b; }

std::vector<std::string> subKeyNames(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // On input cch counts the whole buffer, on return only the name without its terminator, so
        // it is reset for each call. Any failure ends the list just as the end of the keys does.
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, cch);
    }
    return names;
}

// The path with each part in the case it is stored in, so that an export names keys as they are.
LONG canonical(const KeyRef& key, std::string& path) {
    // Cleared before key.subPath is read, so path must not refer to that same string; exportKey
    // passes the member of a copy.
    path.clear();
    std::string rest = key.subPath;
    while (!rest.empty()) {
        auto cut = rest.find('\\');
        std::string part = rest.substr(0, cut);
        rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
        if (part.empty()) continue;
        HKEY parent = nullptr;
        // path holds the parts resolved so far and is empty at first, which opens the root. For
        // "software\kx4810d" the root yields "SOFTWARE", and that key is then searched for
        // "KX4810D".
        if (LONG e = RegOpenKeyExA(key.root, path.c_str(), 0, KEY_READ, &parent)) return e;
        std::string found;
        for (const auto& name : subKeyNames(parent))
            if (equalNoCase(name, part)) found = name;
        RegCloseKey(parent);
        if (found.empty()) return ERROR_FILE_NOT_FOUND;
        path = join(path, found);
    }
    return ERROR_SUCCESS;
}

// Adds the key itself before its sub-keys, so parents precede children in the file. After a
// failure, out may already hold the keys read before it.
LONG exportInto(const KeyRef& key, RegFile& out) {
    HKEY handle = nullptr;
    if (LONG e = RegOpenKeyExA(key.root, key.subPath.c_str(), 0, KEY_READ, &handle)) return e;
    KeyEntry entry;
    entry.path = key.full();
    LONG result = ERROR_SUCCESS;
    for (DWORD i = 0; result == ERROR_SUCCESS;) {
        DWORD maxName = 0, maxData = 0;
        result = RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                  &maxData, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
        // The reported name length leaves out the terminator, hence one more. The extra data byte
        // keeps the buffer from being empty when no value has data.
        std::vector<char> name(maxName + 1);
        std::vector<BYTE> data(maxData + 1);
        DWORD cch = static_cast<DWORD>(name.size()), cb = static_cast<DWORD>(data.size()), type = 0;
        LONG e = RegEnumValueA(handle, i, name.data(), &cch, nullptr, &type, data.data(), &cb);
        if (e == ERROR_NO_MORE_ITEMS) break;
        // i is not advanced here, so the same value is read again with larger buffers.
        if (e == ERROR_MORE_DATA) continue; // grew meanwhile: ask for the sizes again
        if (e != ERROR_SUCCESS) {
            result = e;
            break;
        }
        entry.values.push_back({std::string(name.data(), cch), false, type,
                                std::string(reinterpret_cast<char*>(data.data()), cb)});
        ++i;
    }
    std::vector<std::string> subs = subKeyNames(handle);
    // Closed before the recursion, so a deep tree does not hold one open handle per level.
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) return result;
    out.keys.push_back(std::move(entry));
    for (const auto& sub : subs) {
        KeyRef child = key;
        child.subPath = join(key.subPath, sub);
        if (LONG e = exportInto(child, out)) return e;
    }
    return ERROR_SUCCESS;
}

} // namespace

// Tries the long and the short name of each root without regard to case and drops backslashes
// around the rest: "hklm\software\" gives HKEY_LOCAL_MACHINE and "software". A root alone is
// accepted with an empty subPath. out is filled before the path is validated, so it may be changed
// even when the result is false.
bool parseKeyRef(const std::string& text, KeyRef& out) {
    struct Root {
        const char* name;
        const char* shortName;
        HKEY key;
    };
    const Root roots[] = {{"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
                          {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER}};
    for (const Root& r : roots) {
        for (std::string prefix : {r.name, r.shortName}) {
            if (!startsWithNoCase(text, prefix)) continue;
            std::string rest = text.substr(prefix.size());
            // The name must end here or at a backslash, otherwise "HKLMX" would pass as HKLM.
            if (!rest.empty() && rest.front() != '\\') continue;
            while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
            while (!rest.empty() && rest.back() == '\\') rest.pop_back();
            out.root = r.key;
            out.rootName = r.name;
            out.subPath = rest;
            return rest.empty() || validKeyPath(out.rootName + "\\" + rest);
        }
    }
    return false;
}

LONG exportKey(const KeyRef& key, RegFile& out) {
    KeyRef exact = key;
    if (LONG e = canonical(key, exact.subPath)) return e;
    return exportInto(exact, out);
}

LONG deleteTree(const KeyRef& key) {
    if (key.subPath.empty()) return ERROR_ACCESS_DENIED; // a root stays
    HKEY handle = nullptr;
    LONG e = RegOpenKeyExA(key.root, key.subPath.c_str(), 0, KEY_READ, &handle);
    if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS) return e;
    // The names are collected before anything is deleted, since a deletion during the enumeration
    // would shift the indexes and skip keys.
    std::vector<std::string> subs = subKeyNames(handle);
    RegCloseKey(handle);
    for (const auto& sub : subs) {
        KeyRef child = key;
        child.subPath = join(key.subPath, sub);
        if (LONG c = deleteTree(child)) return c;
    }
    // RegDeleteKeyA refuses a key that still has sub-keys, so this comes after the recursion.
    return RegDeleteKeyA(key.root, key.subPath.c_str());
}

namespace {

// Keeps where on the entry in hand, so an early return leaves it naming the one that failed: the
// path alone, or the path and the quoted value name. It undoes nothing itself; applyRegFile
// supplies the transaction around it.
LONG applyEntries(const RegFile& file, std::string& where) {
    for (const KeyEntry& entry : file.keys) {
        KeyRef key;
        where = entry.path;
        if (!parseKeyRef(entry.path, key)) return ERROR_INVALID_PARAMETER;
        if (entry.remove) {
            if (LONG e = deleteTree(key)) return e;
            continue;
        }
        HKEY handle = nullptr;
        // Opens the key or creates it, so an entry without values still brings its key into being.
        if (LONG e = RegCreateKeyExA(key.root, key.subPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &handle, nullptr))
            return e;
        LONG result = ERROR_SUCCESS;
        for (const ValueEntry& v : entry.values) {
            where = entry.path + " \"" + v.name + "\"";
            if (v.remove) {
                result = RegDeleteValueA(handle, v.name.c_str());
                // Removing a value that is already absent counts as done, as deleteTree does for
                // keys.
                if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
            } else {
                result = RegSetValueExA(handle, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                                        static_cast<DWORD>(v.data.size()));
            }
            // Leaves only the loop, so that the handle is closed before the error is returned.
            if (result != ERROR_SUCCESS) break;
        }
        RegCloseKey(handle);
        if (result != ERROR_SUCCESS) return result;
    }
    where.clear();
    return ERROR_SUCCESS;
}

} // namespace

LONG applyRegFile(const RegFile& file, std::string& where) {
    return platform::registryTransaction([&] { return applyEntries(file, where); });
}

// Asks for the size, then for the data. If the value grew in between, the second call reports
// ERROR_MORE_DATA and both are repeated, at most eight times. out is written only on success, and
// its name is spelled as the caller gave it, not as stored.
LONG getValue(const KeyRef& key, const std::string& name, ValueEntry& out) {
    HKEY handle = nullptr;
    if (LONG e = RegOpenKeyExA(key.root, key.subPath.c_str(), 0, KEY_READ, &handle)) return e;
    LONG e = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 8 && e == ERROR_MORE_DATA; ++attempt) {
        DWORD size = 0, type = 0;
        e = RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size);
        if (e != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size + 1);
        size = static_cast<DWORD>(data.size());
        e = RegQueryValueExA(handle, name.c_str(), nullptr, &type, data.data(), &size);
        if (e == ERROR_SUCCESS) out = {name, false, type, std::string(reinterpret_cast<char*>(data.data()), size)};
    }
    RegCloseKey(handle);
    return e;
}

// Creates the key when it is missing. The bytes of data go in exactly as given, with no terminator
// added to text.
LONG setValue(const KeyRef& key, const ValueEntry& value) {
    HKEY handle = nullptr;
    if (LONG e = RegCreateKeyExA(key.root, key.subPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &handle, nullptr))
        return e;
    LONG e = RegSetValueExA(handle, value.name.c_str(), 0, value.type,
                            reinterpret_cast<const BYTE*>(value.data.data()), static_cast<DWORD>(value.data.size()));
    RegCloseKey(handle);
    return e;
}

// A code without a text of its own still shows its number: 1 becomes "1 (registry error)".
std::string describe(LONG code) {
    const char* text = "registry error";
    switch (code) {
    case ERROR_SUCCESS: text = "done"; break;
    case ERROR_FILE_NOT_FOUND: text = "the key or value does not exist"; break;
    case ERROR_ACCESS_DENIED: text = "access denied: the registry database may not be written"; break;
    case ERROR_INVALID_HANDLE: text = "invalid key handle"; break;
    case ERROR_INVALID_PARAMETER: text = "invalid name or path"; break;
    case ERROR_BUSY: text = "the database stayed locked by another process"; break;
    case ERROR_MORE_DATA: text = "the data does not fit"; break;
    case ERROR_KEY_DELETED: text = "the key was deleted meanwhile"; break;
    case ERROR_REGISTRY_CORRUPT: text = "the registry database is damaged"; break;
    case ERROR_DISK_FULL: text = "the disk is full: nothing was stored"; break;
    case ERROR_CANTWRITE: text = "the registry database could not be written"; break;
    case ERROR_CANTREAD: text = "the registry database could not be read"; break;
    default: break;
    }
    return std::to_string(code) + " (" + text + ")";
}

} // namespace hwreg
