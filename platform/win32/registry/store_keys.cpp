// Keys and values: each operation is one transaction (a savepoint inside a batch).
#include "store_sql.h"

#include <array>
#include <charconv>
#include <cstring>

namespace platform::registry {
namespace {

// Counted in bytes for each part between backslashes, not for the whole path: a part of 255 bytes
// passes, one of 256 makes splitPath and subKeyPath return false.
constexpr std::size_t kMaxKeyNameLen = 255;
// Checked when a value is written; the reading calls simply find nothing under a longer name.
constexpr std::size_t kMaxValueNameLen = 16383;

// Key paths and value names compare without regard to ASCII case, as the store's NOCASE does.
// By table, without a branch a character: every cached read folds its key path.
constexpr auto kFolded = [] {
    std::array<char, 256> t{};
    // Only the 26 ASCII capitals change, 'Q' to 'q' for example; bytes from 0x80 up map to
    // themselves, so the parts of a multi-byte character stay as they are.
    for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

// Grows out once and then writes in place. The text must not be a view into out itself, since the
// resize may move the buffer.
void appendFolded(std::string& out, std::string_view text) {
    std::size_t from = out.size();
    out.resize(from + text.size());
    char* to = out.data() + from;
    // char may be signed, so without the cast a byte from 0x80 up would index before the table.
    for (char c : text) *to++ = kFolded[static_cast<unsigned char>(c)];
}

} // namespace

// Tells a deleted key from one that merely lacks what was asked for. Takes no lock: the callers in
// this file already hold mutex_.
LONG Store::keyExists(KeyId key) {
    Use u(sql_->keyExists);
    sqlite3_bind_int64(u.s, 1, key);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : fromSqlite(rc, false);
}

// Looks in three places, cheapest first: the recent slots, the cache under the folded path, then
// the database. A path that is not found is offered to the cache as well. Use key only on
// ERROR_SUCCESS: a cached miss overwrites it with an empty Key, a fresh miss leaves it alone.
LONG Store::findKey(std::string_view path, Key& key) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    // Taken before the database is read, so that keep can tell a write that came in between and
    // drop the entry.
    auto stamp = cacheStamp();
    if (const Cached* c = recent(0, path)) {
        key = c->key;
        return c->result;
    }
    std::string& entry = lookup_;
    // The prefix keeps key paths apart from values, which start with "v": "HKEY_LOCAL_MACHINE\S"
    // is looked up as "khkey_local_machine\s".
    entry.assign("k");
    appendFolded(entry, path);
    if (auto it = cache_.find(entry); it != cache_.end()) {
        // The slot holds a pointer into cache_. An unordered_map keeps its elements in place when
        // it grows, but whoever erases entries must clear the slots too.
        remember(0, path, &it->second);
        key = it->second.key;
        return it->second.result;
    }
    Cached found;
    {
        Use u(sql_->findKey);
        bindText(u.s, 1, path);
        int rc = sqlite3_step(u.s);
        // A failed read says nothing about the key, so it returns before anything is kept.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fromSqlite(rc, false);
        found.result = rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        if (rc == SQLITE_ROW) found.key = {sqlite3_column_int64(u.s, 0), columnText(u.s, 1)};
    }
    // Key and result are copied out first, because found is moved from two lines below.
    if (found.result == ERROR_SUCCESS) key = found.key;
    LONG result = found.result;
    remember(0, path, keep(entry, std::move(found), stamp));
    return result;
}

// Walks down from base one segment at a time, opening what exists and inserting what does not, all
// in one transaction. With "A" present, segments {A, B} open A, insert B and set created; if both
// exist, created stays false. No segments gives base itself. The caller's key is written only
// after the commit.
LONG Store::createKey(const Key& base, const std::vector<std::string>& segments, Key& key, bool& created) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!writable_ || !schema_) return ERROR_ACCESS_DENIED;
    if (LONG e = begin()) return e;
    // Asked inside the transaction: a handle may outlive its key, and nothing may be inserted
    // below a deleted one.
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
            // Goes on with the stored spelling, so "software\New" below an existing "SOFTWARE" is
            // stored as "SOFTWARE\New".
            at.path = columnText(find.s, 1);
            continue;
        }
        if (rc != SQLITE_DONE) {
            result = fromSqlite(rc, true);
            break;
        }
        Use insert(sql_->insertKey);
        // Here and in the touch below, at is still the parent; it moves on to the new key only
        // after both.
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
        // This relies on the touch inserting no row of its own, otherwise the id would not be that
        // of the new key.
        at.id = sqlite3_last_insert_rowid(db_);
        at.path = std::move(path);
        // True only for the last segment: a parent made on the way does not count as the key being
        // created.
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

// Looks up the full path, refuses a key that has sub-keys, then removes its values and the key
// itself. The checks and the deletes share one transaction, and a failure at any step rolls back
// the whole.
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
    // The values go first, and a failure there stops the loop before the key row is touched.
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

// For REG_SZ "abc" stored without a terminator, need is 4. A size query reports 4; a buffer of 3
// gets ERROR_MORE_DATA with 4 and no data; a buffer of 4 receives the text and a zero, and size
// then reports 3. The type is set in all three cases.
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
    // Empty data may come with a null pointer, which memcpy must not be given even for zero bytes.
    if (storedSize) std::memcpy(data, stored, storedSize);
    // Within the buffer: need counted this byte, and *size was checked against it.
    if (addTerminator) data[storedSize] = 0;
    *size = static_cast<DWORD>(storedSize);
    return ERROR_SUCCESS;
}

// Same order of lookups as findKey. What is kept is the stored value, not the outcome of the copy,
// so the size rules run anew for each caller's buffer, and a size query can spare the read after
// it the database.
LONG Store::queryValue(KeyId key, std::string_view name, LPDWORD type, LPBYTE data, LPDWORD size) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    auto stamp = cacheStamp();
    const Cached* found = recent(key, name);
    std::string& entry = lookup_;
    if (!found) {
        // Room for the longest 64-bit number, which takes 20 characters with its sign.
        char id[24];
        // Key 12 and name "Flag" give "v12\flag". The digits end at the first backslash, so a name
        // that has backslashes of its own cannot collide with another key's.
        entry.assign("v").append(id, std::to_chars(id, id + sizeof id, key).ptr).append("\\");
        appendFolded(entry, name);
        if (auto it = cache_.find(entry); it != cache_.end()) remember(key, name, found = &it->second);
    }
    Cached read;
    if (!found) {
        Use u(sql_->query);
        sqlite3_bind_int64(u.s, 1, key);
        bindText(u.s, 2, name);
        int rc = sqlite3_step(u.s);
        if (rc == SQLITE_ROW) {
            read.type = static_cast<DWORD>(sqlite3_column_int64(u.s, 0));
            const auto* blob = static_cast<const BYTE*>(sqlite3_column_blob(u.s, 1));
            // Copied at once, as SQLite's pointer lasts only until the statement is stepped or
            // reset.
            read.data.assign(blob, blob + sqlite3_column_bytes(u.s, 1));
        } else if (rc == SQLITE_DONE) {
            // No row can mean a missing value or a missing key; only the first is worth keeping.
            LONG exists = keyExists(key);
            read.result = exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
        } else {
            return fromSqlite(rc, false);
        }
        // A deleted key or a busy store is asked again next time.
        if (read.result != ERROR_SUCCESS && read.result != ERROR_FILE_NOT_FOUND) return read.result;
        found = &read;
    }
    LONG result = found->result == ERROR_SUCCESS
                      ? copyData(found->type, found->data.data(), found->data.size(), type, data, size)
                      : found->result;
    // Comes after copyData, which still reads through found into the data that is moved away here.
    if (found == &read) remember(key, name, keep(entry, std::move(read), stamp));
    return result;
}

// Touches the key before writing the value. Both are in one transaction, so the time and the data
// change together or not at all.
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
        // No row changed means that the key is gone, which saves a separate keyExists.
        if (result == ERROR_SUCCESS && sqlite3_changes(db_) == 0) result = ERROR_KEY_DELETED;
    }
    if (result == ERROR_SUCCESS) {
        static const BYTE kEmpty = 0;
        Use up(sql_->upsert);
        sqlite3_bind_int64(up.s, 1, key);
        bindText(up.s, 2, name);
        sqlite3_bind_int64(up.s, 3, type);
        // A null pointer would bind SQL NULL; a non-null one with length 0 binds an empty blob.
        // SQLITE_STATIC makes no copy, so data must stay valid until the step is done.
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
        // Has to be read before the touch below, which replaces the count of changed rows. A
        // missing value ends in a rollback, and the key keeps its old time.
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

// No cursor is held between calls: each one looks up its index afresh, so a sub-key made or
// deleted in between can shift those after it.
LONG Store::enumKey(KeyId key, DWORD index, std::string& name, std::int64_t& written) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_NO_MORE_ITEMS;
    Use u(sql_->enumKey);
    sqlite3_bind_int64(u.s, 1, key);
    sqlite3_bind_int64(u.s, 2, index);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) {
        // Running past the end and asking a deleted key both give no row; this tells them apart.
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
    // Set before the data is copied, so the caller has the name even when the result is
    // ERROR_MORE_DATA.
    name = columnText(u.s, 0);
    return copyData(static_cast<DWORD>(sqlite3_column_int64(u.s, 1)), sqlite3_column_blob(u.s, 2),
                    static_cast<std::size_t>(sqlite3_column_bytes(u.s, 2)), type, data, size);
}

// Three queries fill out one after another; after an error it may be partly filled.
LONG Store::info(KeyId key, KeyInfo& out) {
    std::lock_guard lock(mutex_);
    if (LONG e = openLocked()) return e;
    if (!schema_) return ERROR_FILE_NOT_FOUND;
    // One read transaction, so that the counts belong together.
    bool own = !batch_;
    // SQLite does not nest BEGIN, so within a batch the transaction already open is used and left
    // open.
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
    // Ends the transaction on failure too; only reads took place, so there is nothing to undo.
    if (own) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return result;
}

// Base "HKEY_LOCAL_MACHINE" with sub "\A\\B\" gives "HKEY_LOCAL_MACHINE\A\B". A null sub gives
// base alone. After false, path holds the parts before the one that was too long.
bool subKeyPath(const std::string& base, const char* sub, std::string& path) {
    path = base;
    if (!sub) return true;
    for (std::string_view rest(sub); !rest.empty();) {
        auto cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        if (part.size() > kMaxKeyNameLen) return false;
        if (!part.empty()) path.append("\\").append(part);
        // Needed for the loop to end: npos + 1 wraps to 0, and the rest would never get shorter.
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

// Must split as subKeyPath does: createKey stores paths joined from these parts, and a path joined
// there has to match them. A null path gives no parts and true.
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
