#include "store.h"

#include "platform/machine.h"
#include "platform/registry.h"

#include <sqlite3.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::registry {
namespace {

// Long enough for any other process's single transaction; registry transactions are tiny.
constexpr int kBusyTimeoutMs = 10000;
constexpr std::size_t kMaxKeyNameLen = 255;
constexpr std::size_t kMaxValueNameLen = 16383;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " path TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " written INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, name);"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "INSERT OR IGNORE INTO keys(id, parent, name, path) VALUES"
    " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER');";

// 100-nanosecond intervals since 1601, as the platform stamps keys.
std::int64_t fileTimeNow() {
    using namespace std::chrono;
    constexpr std::int64_t kEpochDelta = 116444736000000000LL;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + kEpochDelta;
}

LONG fromSqlite(int rc, bool writing) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

void bindText(sqlite3_stmt* s, int i, std::string_view text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// Resets a statement when the operation that used it ends, whatever path it takes.
struct Use {
    sqlite3_stmt* s;
    explicit Use(const Statement& st) : s(st.get()) {}
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::mutex g_currentMutex;
std::shared_ptr<Store> g_current;
bool g_forked = false;

// What chooses the machine directory; while it stays the same the store found last is reused,
// which spares the file-system checks of finding the machine on every call.
struct MachineChoice {
    unsigned long generation = ~0ul;
    std::string env, state, home;

    static MachineChoice now() {
        auto get = [](const char* name) {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        return {machineGeneration(), get(kMachineEnv), get("XDG_STATE_HOME"), get("HOME")};
    }
    bool operator==(const MachineChoice&) const = default;
};
MachineChoice g_choice;

void markForked() { g_forked = true; }

} // namespace

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

struct Store::Statements {
    explicit Statements(sqlite3* db)
        : findKey(db, "SELECT id, path FROM keys WHERE path = ?1"),
          keyExists(db, "SELECT 1 FROM keys WHERE id = ?1"),
          insertKey(db, "INSERT INTO keys(parent, name, path, written) VALUES(?1, ?2, ?3, ?4)"),
          touchKey(db, "UPDATE keys SET written = ?2 WHERE id = ?1"),
          hasChild(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1"),
          deleteKey(db, "DELETE FROM keys WHERE id = ?1"),
          deleteKeyValues(db, "DELETE FROM vals WHERE key = ?1"),
          query(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2"),
          upsert(db, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data"),
          deleteValue(db, "DELETE FROM vals WHERE key = ?1 AND name = ?2"),
          enumKey(db, "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2"),
          enumValue(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2"),
          keyInfo(db, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1"),
          valueInfo(db, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                        "coalesce(max(length(data)), 0) FROM vals WHERE key = ?1"),
          written(db, "SELECT written FROM keys WHERE id = ?1"),
          begin(db, "BEGIN IMMEDIATE"),
          commit(db, "COMMIT"),
          rollback(db, "ROLLBACK"),
          savepoint(db, "SAVEPOINT operation"),
          release(db, "RELEASE operation"),
          rollbackTo(db, "ROLLBACK TO operation") {}

    bool valid() const {
        for (const Statement* s : {&findKey, &keyExists, &insertKey, &touchKey, &hasChild, &deleteKey, &deleteKeyValues,
                                   &query, &upsert, &deleteValue, &enumKey, &enumValue, &keyInfo, &valueInfo, &written,
                                   &begin, &commit, &rollback, &savepoint, &release, &rollbackTo})
            if (!s->get()) return false;
        return true;
    }

    Statement findKey, keyExists, insertKey, touchKey, hasChild, deleteKey, deleteKeyValues, query, upsert, deleteValue,
        enumKey, enumValue, keyInfo, valueInfo, written, begin, commit, rollback, savepoint, release, rollbackTo;
};

std::shared_ptr<Store> Store::current() {
    static const int atfork = pthread_atfork(nullptr, nullptr, markForked);
    (void)atfork;
    MachineChoice choice = MachineChoice::now();
    std::lock_guard lock(g_currentMutex);
    if (g_forked) {
        // A forked child must not touch its parent's connection: keep it alive, unused, for good.
        if (g_current) new std::shared_ptr<Store>(std::move(g_current));
        g_current.reset();
        g_forked = false;
    }
    if (g_current && choice == g_choice) return g_current;
    std::filesystem::path file = machinePath("registry.db");
    g_choice = std::move(choice);
    if (!g_current || g_current->file() != file) g_current = std::make_shared<Store>(std::move(file));
    return g_current;
}

void Store::release() {
    std::lock_guard lock(g_currentMutex);
    if (!g_forked) g_current.reset();
}

Store::Store(std::filesystem::path file) : file_(std::move(file)) {}

Store::~Store() {
    sql_.reset();
    if (db_) sqlite3_close_v2(db_);
}

// Opens on first use, so that a process that never touches the registry never opens the file.
LONG Store::openLocked() {
    if (opened_) return openError_;
    // Programs that open a new database together race to set it up; the losers wait their turn.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (true) {
        openError_ = openDatabase();
        if (openError_ != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) break;
        closeDatabase();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Still locked after the timeout: try again on the next call rather than give up for good.
    if (openError_ == ERROR_BUSY) closeDatabase();
    else opened_ = true;
    return openError_;
}

void Store::closeDatabase() {
    sql_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    writable_ = false;
    schema_ = false;
}

LONG Store::openDatabase() {
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // A file we may not create is an empty, read-only registry; try reading an existing one.
        rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return ERROR_SUCCESS; // reads find nothing, writes are refused
        }
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    writable_ = sqlite3_db_readonly(db_, "main") == 0;
    if (writable_) {
        // WAL: readers never wait for a writer, and a writer killed mid-transaction leaves no trace.
        if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            LONG e = fromSqlite(sqlite3_extended_errcode(db_), true);
            if (e != ERROR_ACCESS_DENIED) return e;
            writable_ = false; // e.g. a writable file in a folder where the log cannot be created
        } else {
            // Keep the log files when the last connection closes: a process that may only read the
            // database can then still open them, which it could not create itself.
            int persist = 1;
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            int rcSchema = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
            int rcCommit = sqlite3_exec(db_, rcSchema == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
            if (rcSchema != SQLITE_OK || rcCommit != SQLITE_OK)
                return fromSqlite(rcSchema != SQLITE_OK ? rcSchema : rcCommit, true);
        }
    }
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(
        db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')", -1, &probe, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(probe);
    schema_ = rc == SQLITE_ROW && sqlite3_column_int(probe, 0) == 2;
    LONG result = rc == SQLITE_ROW ? ERROR_SUCCESS : fromSqlite(rc, false);
    sqlite3_finalize(probe);
    if (schema_) {
        sql_ = std::make_unique<Statements>(db_);
        if (!sql_->valid()) {
            sql_.reset();
            schema_ = false;
            result = ERROR_REGISTRY_CORRUPT;
        }
    }
    return result;
}

// Inside a batch an operation is a savepoint of the batch's transaction: a failed one is undone
// alone, and the batch decides about the rest.
LONG Store::begin() {
    const Statement& st = batch_ ? sql_->savepoint : sql_->begin;
    int rc = sqlite3_step(st.get());
    sqlite3_reset(st.get());
    return fromSqlite(rc, true);
}

LONG Store::commit() {
    const Statement& st = batch_ ? sql_->release : sql_->commit;
    int rc = sqlite3_step(st.get());
    sqlite3_reset(st.get());
    if (rc != SQLITE_DONE) rollback();
    return fromSqlite(rc, true);
}

void Store::rollback() {
    if (sqlite3_get_autocommit(db_)) return;
    auto run = [](const Statement& st) {
        sqlite3_step(st.get());
        sqlite3_reset(st.get());
    };
    if (batch_) {
        run(sql_->rollbackTo);
        run(sql_->release);
    } else {
        run(sql_->rollback);
    }
}

LONG Store::batch(const std::function<LONG()>& work) {
    std::unique_lock lock(mutex_); // other threads wait until the batch is over
    if (LONG e = openLocked()) return e;
    if (batch_ || !writable_ || !schema_) return work(); // nested, or every write fails anyway
    if (LONG e = begin()) return e;
    batch_ = true;
    LONG result = ERROR_SUCCESS;
    try {
        result = work();
    } catch (...) {
        batch_ = false;
        rollback();
        throw;
    }
    batch_ = false;
    if (result != ERROR_SUCCESS) {
        rollback();
        return result;
    }
    return commit();
}

LONG Store::keyExists(KeyId key) {
    Use u(sql_->keyExists);
    sqlite3_bind_int64(u.s, 1, key);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : fromSqlite(rc, false);
}

LONG Store::findKey(std::string_view path, Key& key) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    Use u(sql_->findKey);
    bindText(u.s, 1, path);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return fromSqlite(rc, false);
    key.id = sqlite3_column_int64(u.s, 0);
    key.path = columnText(u.s, 1);
    return ERROR_SUCCESS;
}

LONG Store::createKey(const Key& base, const std::vector<std::string>& segments, Key& key, bool& created) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!writable_ || !schema_) return ERROR_ACCESS_DENIED;
    if (LONG e = begin()) return e;
    LONG result = keyExists(base.id);
    Key at = base;
    created = false;
    std::int64_t now = fileTimeNow();
    for (std::size_t i = 0; result == ERROR_SUCCESS && i < segments.size(); ++i) {
        std::string path = at.path + "\\" + segments[i];
        Use find(sql_->findKey);
        bindText(find.s, 1, path);
        int rc = sqlite3_step(find.s);
        if (rc == SQLITE_ROW) {
            at.id = sqlite3_column_int64(find.s, 0);
            at.path = columnText(find.s, 1);
            continue;
        }
        if (rc != SQLITE_DONE) {
            result = fromSqlite(rc, true);
            break;
        }
        Use insert(sql_->insertKey);
        sqlite3_bind_int64(insert.s, 1, at.id);
        bindText(insert.s, 2, segments[i]);
        bindText(insert.s, 3, path);
        sqlite3_bind_int64(insert.s, 4, now);
        rc = sqlite3_step(insert.s);
        if (rc != SQLITE_DONE) {
            result = fromSqlite(rc, true);
            break;
        }
        Use touch(sql_->touchKey); // the parent changed: it has a new sub-key
        sqlite3_bind_int64(touch.s, 1, at.id);
        sqlite3_bind_int64(touch.s, 2, now);
        sqlite3_step(touch.s);
        at.id = sqlite3_last_insert_rowid(db_);
        at.path = std::move(path);
        created = i + 1 == segments.size();
    }
    if (result != ERROR_SUCCESS) {
        rollback();
        created = false;
        return result;
    }
    if (LONG e = commit()) {
        created = false;
        return e;
    }
    key = std::move(at);
    return ERROR_SUCCESS;
}

LONG Store::deleteKey(const Key& base, std::string_view path) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    if (!writable_) return ERROR_ACCESS_DENIED;
    if (LONG e = begin()) return e;
    LONG result = keyExists(base.id);
    KeyId doomed = 0;
    if (result == ERROR_SUCCESS) {
        Use find(sql_->findKey);
        bindText(find.s, 1, std::string(base.path) + "\\" + std::string(path));
        int rc = sqlite3_step(find.s);
        if (rc == SQLITE_ROW) doomed = sqlite3_column_int64(find.s, 0);
        else result = rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : fromSqlite(rc, false);
    }
    if (result == ERROR_SUCCESS) {
        Use child(sql_->hasChild);
        sqlite3_bind_int64(child.s, 1, doomed);
        int rc = sqlite3_step(child.s);
        // As on the NT family: a key with sub-keys is not deleted.
        if (rc == SQLITE_ROW) result = ERROR_ACCESS_DENIED;
        else if (rc != SQLITE_DONE) result = fromSqlite(rc, false);
    }
    for (const Statement* st : {&sql_->deleteKeyValues, &sql_->deleteKey}) {
        if (result != ERROR_SUCCESS) break;
        Use del(*st);
        sqlite3_bind_int64(del.s, 1, doomed);
        result = fromSqlite(sqlite3_step(del.s), true);
    }
    if (result == ERROR_SUCCESS) {
        Use touch(sql_->touchKey);
        sqlite3_bind_int64(touch.s, 1, base.id);
        sqlite3_bind_int64(touch.s, 2, fileTimeNow());
        result = fromSqlite(sqlite3_step(touch.s), true);
    }
    if (result != ERROR_SUCCESS) {
        rollback();
        return result;
    }
    return commit();
}

LONG copyData(DWORD storedType, const void* stored, std::size_t storedSize, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    // Text stored without its terminator is handed out with one, so the caller's buffer must hold it.
    bool addTerminator =
        isStringType(storedType) && (storedSize == 0 || static_cast<const char*>(stored)[storedSize - 1] != '\0');
    std::size_t need = storedSize + (addTerminator ? 1 : 0);
    if (type) *type = storedType;
    if (!data) {
        if (size) *size = static_cast<DWORD>(need);
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = static_cast<DWORD>(need);
        return ERROR_MORE_DATA;
    }
    if (storedSize) std::memcpy(data, stored, storedSize);
    if (addTerminator) data[storedSize] = 0;
    *size = static_cast<DWORD>(storedSize);
    return ERROR_SUCCESS;
}

LONG Store::queryValue(KeyId key, std::string_view name, LPDWORD type, LPBYTE data, LPDWORD size) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    Use u(sql_->query);
    sqlite3_bind_int64(u.s, 1, key);
    bindText(u.s, 2, name);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) {
        LONG exists = keyExists(key);
        return exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
    }
    if (rc != SQLITE_ROW) return fromSqlite(rc, false);
    return copyData(static_cast<DWORD>(sqlite3_column_int64(u.s, 0)), sqlite3_column_blob(u.s, 1),
                    static_cast<std::size_t>(sqlite3_column_bytes(u.s, 1)), type, data, size);
}

LONG Store::setValue(KeyId key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
    if (name.size() > kMaxValueNameLen) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!writable_ || !schema_) return ERROR_ACCESS_DENIED;
    if (LONG e = begin()) return e;
    LONG result = ERROR_SUCCESS;
    {
        Use touch(sql_->touchKey);
        sqlite3_bind_int64(touch.s, 1, key);
        sqlite3_bind_int64(touch.s, 2, fileTimeNow());
        result = fromSqlite(sqlite3_step(touch.s), true);
        if (result == ERROR_SUCCESS && sqlite3_changes(db_) == 0) result = ERROR_KEY_DELETED;
    }
    if (result == ERROR_SUCCESS) {
        static const BYTE kEmpty = 0;
        Use up(sql_->upsert);
        sqlite3_bind_int64(up.s, 1, key);
        bindText(up.s, 2, name);
        sqlite3_bind_int64(up.s, 3, type);
        sqlite3_bind_blob(up.s, 4, size ? data : &kEmpty, static_cast<int>(size), SQLITE_STATIC);
        result = fromSqlite(sqlite3_step(up.s), true);
    }
    if (result != ERROR_SUCCESS) {
        rollback();
        return result;
    }
    return commit();
}

LONG Store::deleteValue(KeyId key, std::string_view name) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    if (!writable_) return ERROR_ACCESS_DENIED;
    if (LONG e = begin()) return e;
    LONG result = keyExists(key);
    if (result == ERROR_SUCCESS) {
        Use del(sql_->deleteValue);
        sqlite3_bind_int64(del.s, 1, key);
        bindText(del.s, 2, name);
        result = fromSqlite(sqlite3_step(del.s), true);
        if (result == ERROR_SUCCESS && sqlite3_changes(db_) == 0) result = ERROR_FILE_NOT_FOUND;
    }
    if (result == ERROR_SUCCESS) {
        Use touch(sql_->touchKey);
        sqlite3_bind_int64(touch.s, 1, key);
        sqlite3_bind_int64(touch.s, 2, fileTimeNow());
        result = fromSqlite(sqlite3_step(touch.s), true);
    }
    if (result != ERROR_SUCCESS) {
        rollback();
        return result;
    }
    return commit();
}

LONG Store::enumKey(KeyId key, DWORD index, std::string& name, std::int64_t& written) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_NO_MORE_ITEMS;
    Use u(sql_->enumKey);
    sqlite3_bind_int64(u.s, 1, key);
    sqlite3_bind_int64(u.s, 2, index);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) {
        LONG exists = keyExists(key);
        return exists == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : exists;
    }
    if (rc != SQLITE_ROW) return fromSqlite(rc, false);
    name = columnText(u.s, 0);
    written = sqlite3_column_int64(u.s, 1);
    return ERROR_SUCCESS;
}

LONG Store::enumValue(KeyId key, DWORD index, std::string& name, LPDWORD type, LPBYTE data, LPDWORD size) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_NO_MORE_ITEMS;
    Use u(sql_->enumValue);
    sqlite3_bind_int64(u.s, 1, key);
    sqlite3_bind_int64(u.s, 2, index);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) {
        LONG exists = keyExists(key);
        return exists == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : exists;
    }
    if (rc != SQLITE_ROW) return fromSqlite(rc, false);
    name = columnText(u.s, 0);
    return copyData(static_cast<DWORD>(sqlite3_column_int64(u.s, 1)), sqlite3_column_blob(u.s, 2),
                    static_cast<std::size_t>(sqlite3_column_bytes(u.s, 2)), type, data, size);
}

LONG Store::info(KeyId key, KeyInfo& out) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    // One read transaction, so that the counts belong together.
    bool own = !batch_;
    if (own)
        if (int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK) return fromSqlite(rc, false);
    LONG result = ERROR_SUCCESS;
    {
        Use w(sql_->written);
        sqlite3_bind_int64(w.s, 1, key);
        int rc = sqlite3_step(w.s);
        if (rc == SQLITE_ROW) out.written = sqlite3_column_int64(w.s, 0);
        else result = rc == SQLITE_DONE ? ERROR_KEY_DELETED : fromSqlite(rc, false);
    }
    if (result == ERROR_SUCCESS) {
        Use k(sql_->keyInfo);
        sqlite3_bind_int64(k.s, 1, key);
        if (int rc = sqlite3_step(k.s); rc == SQLITE_ROW) {
            out.subKeys = static_cast<DWORD>(sqlite3_column_int64(k.s, 0));
            out.maxSubKeyLen = static_cast<DWORD>(sqlite3_column_int64(k.s, 1));
        } else {
            result = fromSqlite(rc, false);
        }
    }
    if (result == ERROR_SUCCESS) {
        Use v(sql_->valueInfo);
        sqlite3_bind_int64(v.s, 1, key);
        if (int rc = sqlite3_step(v.s); rc == SQLITE_ROW) {
            out.values = static_cast<DWORD>(sqlite3_column_int64(v.s, 0));
            out.maxValueNameLen = static_cast<DWORD>(sqlite3_column_int64(v.s, 1));
            out.maxValueLen = static_cast<DWORD>(sqlite3_column_int64(v.s, 2));
        } else {
            result = fromSqlite(rc, false);
        }
    }
    if (own) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return result;
}

bool splitPath(const char* path, std::vector<std::string>& parts) {
    parts.clear();
    if (!path) return true;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        if (part.size() > kMaxKeyNameLen) return false;
        if (!part.empty()) parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

} // namespace platform::registry

namespace platform {

std::filesystem::path registryDatabasePath() { return machinePath("registry.db"); }

std::string registryIntegrityCheck() {
    std::filesystem::path file = registryDatabasePath();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return "cannot open " + file.string() + ": " + message;
    }
    sqlite3_busy_timeout(db, 10000);
    std::string report;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!report.empty()) report += '\n';
        report += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) report += (report.empty() ? "" : "\n") + std::string(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return report;
}

void releaseRegistry() { registry::Store::release(); }

LONG registryTransaction(const std::function<LONG()>& work) { return registry::Store::current()->batch(work); }

} // namespace platform
