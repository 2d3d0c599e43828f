// Looking at the settings store beside CZR_Registry, through the platform's own functions.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace registry_test {

inline const std::string kProduct = "SOFTWARE\\KX4810D\\";

// Stores a value the way another program would, with the exact bytes given.
inline void storeAt(HKEY root, const std::string& path, const char* name, const std::string& data,
                    DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void store(const std::string& section, const char* name, const std::string& text, DWORD type = REG_SZ) {
    storeAt(HKEY_LOCAL_MACHINE, kProduct + section, name, text, type);
}

// The stored bytes of a value of a section, or "<missing>".
inline std::string stored(const std::string& section, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kProduct + section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char data[1024];
    DWORD size = sizeof data;
    LONG e = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
}

inline DWORD valueCount(const std::string& section) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kProduct + section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

} // namespace registry_test
