// The registry's keys and values in one SQLite database, shared by every process of the machine.
// Every operation is one transaction, so a reader sees a value before or after a write, never
// half of it, and a killed writer leaves the last committed state behind (write-ahead log).
#pragma once

#include "generation.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

using KeyId = std::int64_t;
inline constexpr KeyId kLocalMachineId = 1;
inline constexpr KeyId kCurrentUserId = 2;

struct KeyInfo {
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
    std::int64_t written = 0;
};

struct Key {
    KeyId id = 0;
    std::string path; // full path from the root name, in the case it was created with
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class Store : public std::enable_shared_from_this<Store> {
public:
    // The store of the machine in force in this process.
    static std::shared_ptr<Store> current();
    static void release();

    explicit Store(std::filesystem::path file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& file() const { return file_; }
    bool writable() const { return writable_.load(); }

    // All results are Win32 error codes.
    LONG findKey(std::string_view path, Key& key);
    LONG createKey(const Key& base, const std::vector<std::string>& segments, Key& key, bool& created);
    LONG deleteKey(const Key& base, std::string_view path);
    // Copies the data with the platform's size rules (see RegQueryValueExA).
    LONG queryValue(KeyId key, std::string_view name, LPDWORD type, LPBYTE data, LPDWORD size);
    LONG setValue(KeyId key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
    LONG deleteValue(KeyId key, std::string_view name);
    LONG enumKey(KeyId key, DWORD index, std::string& name, std::int64_t& written);
    LONG enumValue(KeyId key, DWORD index, std::string& name, LPDWORD type, LPBYTE data, LPDWORD size);
    LONG info(KeyId key, KeyInfo& out);
    // Runs work as one write transaction of this store (see platform::registryTransaction).
    LONG batch(const std::function<LONG()>& work);
    // Ends the transaction a RegistryChangeScope of this thread began: commits it or undoes it.
    LONG endScope(bool keep);

private:
    LONG openLocked();
    LONG openDatabase();
    LONG createDatabase();
    LONG recognise();
    LONG checkPages();
    LONG foreignCheck();
    void closeDatabase();
    LONG keyExists(KeyId key);
    LONG begin();
    LONG commit();
    void rollback();
    void endWrite();
    LONG beginScope();

    // What this process read, kept while the machine's write count stays as it was: the hot
    // reads (a key by path, a value) then cost no transaction, as a hive in memory would.
    struct Cached {
        LONG result = ERROR_SUCCESS;
        Key key;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    std::optional<std::uint64_t> cacheStamp();
    // Null when the entry is not kept (written meanwhile).
    const Cached* keep(const std::string& entry, Cached cached, std::optional<std::uint64_t> stamp);
    void forget();

    // The entries found last, by the spelling they were asked with (key 0: a key by its path), one
    // a slot: a read mostly repeats one of the last pass's, and is then answered without folding
    // and hashing its name.
    struct Recent {
        KeyId key = 0;
        std::string name;
        const Cached* cached = nullptr;
    };
    static std::size_t recentSlot(KeyId key, std::string_view name);
    const Cached* recent(KeyId key, std::string_view name) const;
    void remember(KeyId key, std::string_view name, const Cached* cached);

    std::filesystem::path file_;
    std::recursive_mutex mutex_;
    bool batch_ = false;
    sqlite3* db_ = nullptr;
    bool opened_ = false;
    std::atomic<bool> writable_{false};
    bool schema_ = false;
    bool checked_ = false; // the pages passed the integrity check
    LONG openError_ = ERROR_SUCCESS;
    std::string problem_; // what is wrong with the file, for the one line that says so
    struct Statements;
    std::unique_ptr<Statements> sql_;
    std::unique_ptr<Generation> generation_;
    std::uint64_t writing_ = 0;
    std::uint64_t cachedAt_ = 0;
    std::unordered_map<std::string, Cached> cache_;
    std::string lookup_; // the entry looked for, built in place so that a hit allocates nothing
    std::array<Recent, 509> recent_;
};

// Splits a sub-key path on backslashes; empty parts are skipped. False when a part is too long.
bool splitPath(const char* path, std::vector<std::string>& parts);
// The full path of the sub-key `sub` below `base`, as splitPath would join it, without the parts.
bool subKeyPath(const std::string& base, const char* sub, std::string& path);
// Copies data into a caller's buffer with the platform's rules; shared by query and enumeration.
LONG copyData(DWORD storedType, const void* stored, std::size_t storedSize, LPDWORD type, LPBYTE data, LPDWORD size);

} // namespace platform::registry
