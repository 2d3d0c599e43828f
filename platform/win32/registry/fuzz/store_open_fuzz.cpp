// A settings store damaged anywhere: the bytes of a real registry.db with some of them changed (or
// cut short). Opening it must never crash, and a file SQLite's own check finds damaged must be
// refused on every call and left as it is, never read or written as if it were sound.
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<char> g_store; // a sound store with settings in it

std::vector<char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void removeStore() {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(platform::registryDatabasePath().string() + suffix, ec);
}

// What SQLite itself says of the file, read without changing it: sound, with the registry's tables.
bool soundStore(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string uri = "file:" + file.string() + "?immutable=1";
    bool sound = false;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            sound = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok";
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return sound;
}

LONG setText(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text)));
}

// Every call a program makes on its store, as the monitor's first pass and its defaults do; true
// when any of them was served.
bool useStore() {
    bool served = false;
    HKEY key = nullptr;
    LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT", 0, KEY_READ, &key);
    served |= e == ERROR_SUCCESS;
    if (e == ERROR_SUCCESS) {
        char name[256];
        BYTE data[300];
        for (DWORD i = 0; i < 200; ++i) {
            DWORD cch = sizeof name, size = sizeof data;
            if (RegEnumValueA(key, i, name, &cch, nullptr, nullptr, data, &size) == ERROR_NO_MORE_ITEMS)
                break;
        }
        DWORD size = sizeof data;
        RegQueryValueExA(key, "Popedit", nullptr, nullptr, data, &size);
        RegCloseKey(key);
    }
    e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\FAN", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr);
    served |= e == ERROR_SUCCESS;
    if (e == ERROR_SUCCESS) {
        served |= setText(key, "Flag", "1") == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    served |= RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    return served;
}

} // namespace

// A machine of the fuzzer's own for its whole run, with the bytes of a store laid out there once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static platform::testing::TempMachine machine("eventlog.syslog = 0\n");
    for (const char* section : {"VOLT", "FAN", "TEMP", "WDT", "NETRAS", "SMART\\MODEL\\00"}) {
        HKEY key = nullptr;
        std::string path = std::string("SOFTWARE\\KX4810D\\") + section;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr))
            std::abort();
        for (int i = 0; i < 20; ++i)
            setText(key, ("Value" + std::to_string(i)).c_str(), "%s Power Supply Error");
        RegCloseKey(key);
    }
    platform::releaseRegistry(); // the last connection moves everything into the file itself
    g_store = bytesOf(platform::registryDatabasePath());
    if (g_store.empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<char> bytes = g_store;
    if (in.ConsumeBool()) bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
    while (in.remaining_bytes() >= 3 && !bytes.empty()) {
        std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1);
        bytes[at] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
    }
    platform::releaseRegistry();
    removeStore();
    const fs::path file = platform::registryDatabasePath();
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An empty file and a sound one are each the store's business; only damage must be refused.
    const bool damaged = !bytes.empty() && !soundStore(file);
    bool served = useStore();
    platform::releaseRegistry();
    if (damaged && served) std::abort();                 // a damaged store used as if it were sound
    if (damaged && bytesOf(file) != bytes) std::abort(); // a damaged store written
    return 0;
}
