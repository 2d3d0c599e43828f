// Moving keys and values between the registry and REGEDIT4 entries, through the Reg*A functions.
#pragma once

#include "regfile.h"

#include <windows.h>

#include <string>

namespace hwreg {

// The product key, exported when no key is named.
inline constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D";

struct KeyRef {
    HKEY root = nullptr;
    std::string rootName; // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
    std::string subPath;  // below the root, may be empty
    std::string full() const { return subPath.empty() ? rootName : rootName + "\\" + subPath; }
};

// Accepts HKEY_LOCAL_MACHINE\..., HKEY_CURRENT_USER\... and the short forms HKLM\..., HKCU\....
bool parseKeyRef(const std::string& text, KeyRef& out);

// The key and everything below it, values in their stored order, sub-keys in enumeration order.
LONG exportKey(const KeyRef& key, RegFile& out);
// Applies entries in file order as one transaction: all of them, or on the first failure none
// (the failing entry is named in `where`).
LONG applyRegFile(const RegFile& file, std::string& where);
// Removes a key with all its sub-keys; a missing key is not an error.
LONG deleteTree(const KeyRef& key);

LONG getValue(const KeyRef& key, const std::string& name, ValueEntry& out);
LONG setValue(const KeyRef& key, const ValueEntry& value);

// One line of text for a result code: "2 (the key or value does not exist)".
std::string describe(LONG code);

} // namespace hwreg
