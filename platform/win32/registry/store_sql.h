// What the store's two source files share: the prepared statements and small SQLite helpers.
#pragma once

#include "store.h"

#include <sqlite3.h>

#include <chrono>

namespace platform::registry {

// 100-nanosecond intervals since 1601, as the platform stamps keys.
inline std::int64_t fileTimeNow() {
    using namespace std::chrono;
    // The distance from 1601 to 1970, where system_clock starts counting: 11,644,473,600 seconds
    // times 10,000,000 intervals.
    constexpr std::int64_t kEpochDelta = 116444736000000000LL;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + kEpochDelta;
}

// The mask strips an extended result code to its primary one: SQLITE_BUSY_SNAPSHOT is 517, and 517
// & 0xff is 5, SQLITE_BUSY, so it becomes ERROR_BUSY. The writing flag matters only for codes
// without a case of their own.
inline LONG fromSqlite(int rc, bool writing) {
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
    case SQLITE_FULL: return ERROR_DISK_FULL;
    default: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy at once, so the viewed
// text may end before the statement is stepped.
inline void bindText(sqlite3_stmt* s, int i, std::string_view text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Columns count from 0. The text is fetched before its length because fetching may convert the
// value and change its byte count; a NULL column comes back as an empty string.
inline std::string columnText(sqlite3_stmt* s, int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// Resets a statement when the operation that used it ends, whatever path it takes.
struct Use {
    sqlite3_stmt* s;
    explicit Use(const Statement& st) : s(st.get()) {}
    // A reset alone keeps the bindings, so they are cleared too; otherwise a parameter left
    // unbound by the next operation would still hold the old value. A SELECT that is not reset
    // would also keep its read open.
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

inline bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

struct Store::Statements {
    // A conflicting upsert changes the row in place, so its rowid, and with it its position in
    // enumValue, survives. Names are cast to BLOB because length() counts characters in text but
    // bytes in a blob.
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
        // A statement added to the struct must join this list too, or its failed preparation is
        // not noticed here.
        for (const Statement* s : {&findKey, &keyExists, &insertKey, &touchKey, &hasChild, &deleteKey, &deleteKeyValues,
                                   &query, &upsert, &deleteValue, &enumKey, &enumValue, &keyInfo, &valueInfo, &written,
                                   &begin, &commit, &rollback, &savepoint, &release, &rollbackTo})
            if (!s->get()) return false;
        return true;
    }

    Statement findKey, keyExists, insertKey, touchKey, hasChild, deleteKey, deleteKeyValues, query, upsert, deleteValue,
        enumKey, enumValue, keyInfo, valueInfo, written, begin, commit, rollback, savepoint, release, rollbackTo;
};

} // namespace platform::registry
