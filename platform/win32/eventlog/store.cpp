#include "store.h"

#include "platform/machine.h"

#include <windows.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::detail {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS records ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL,"
    " source TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " category INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL,"
    " computer TEXT NOT NULL,"
    " pid INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " string_count INTEGER NOT NULL,"
    " strings BLOB NOT NULL," // each insertion string followed by a NUL
    " data BLOB NOT NULL);"
    "CREATE INDEX IF NOT EXISTS records_time ON records(time);";

// A store shared by several writers waits for its turn instead of failing.
constexpr int kBusyTimeoutMs = 10000;

DWORD platformError(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_INVALID_DATA;
    default: return ERROR_WRITE_FAULT;
    }
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw EventLogError(std::string("event log: ") + sqlite3_errmsg(db), platformError(sqlite3_errcode(db)));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string textAt(sqlite3_stmt* s, int col) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

std::vector<BYTE> blobAt(sqlite3_stmt* s, int col) {
    auto p = static_cast<const BYTE*>(sqlite3_column_blob(s, col));
    int n = sqlite3_column_bytes(s, col);
    return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

} // namespace

EventStore::EventStore(const std::filesystem::path& path, bool write, unsigned long maxRecords)
    : maxRecords_(maxRecords) {
    int flags = write ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    // Never a store through a link another user put in a shared machine's folder.
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EventLogError("event log: cannot open " + path.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (!write) return;
    // Before anything is written, so that the log files SQLite makes beside it take the same mode.
    for (const char* suffix : {"", "-wal", "-shm"})
        protectMachineFileAt(path.string() + suffix);
    // Each record is one flush of the write-ahead log when it is written (FULL): a power cut takes
    // no record that was reported. SQLite moves the log into the store as it grows and when the
    // program ends. The log file is kept between connections, so that a user who may only read the
    // store can open it.
    sqlite3_exec(db_, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // WAL lets a follower read while writers append; the schema is created by whoever comes first.
    // Switching the journal mode does not wait on the busy handler, so a store being created by
    // another process at this very moment is waited for here.
    char* error = nullptr;
    for (int attempt = 0;; ++attempt) {
        sqlite3_free(error);
        error = nullptr;
        rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &error);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, &error);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt * 10 >= kBusyTimeoutMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        DWORD code = sqlite3_system_errno(db_) == ENOSPC ? ERROR_DISK_FULL : platformError(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EventLogError("event log: cannot prepare " + path.string() + ": " + message, code);
    }
}

EventStore::~EventStore() { sqlite3_close(db_); }

DWORD EventStore::append(EventRecord& r) {
    Statement st(db_, "INSERT INTO records (time, source, type, category, event_id, computer, pid, program,"
                      " string_count, strings, data) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* s = st.get();
    std::string strings;
    for (const std::string& text : r.strings) strings.append(text).push_back('\0');
    sqlite3_bind_text(s, 1, r.time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, r.source.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 3, r.type);
    sqlite3_bind_int(s, 4, r.category);
    sqlite3_bind_int64(s, 5, r.eventId);
    sqlite3_bind_text(s, 6, r.computer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 7, r.pid);
    sqlite3_bind_text(s, 8, r.program.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 9, static_cast<int>(r.strings.size()));
    sqlite3_bind_blob(s, 10, strings.data(), static_cast<int>(strings.size()), SQLITE_TRANSIENT);
    // An empty vector has no buffer, and a null blob would be SQL NULL.
    if (r.data.empty()) sqlite3_bind_zeroblob(s, 11, 0);
    else sqlite3_bind_blob(s, 11, r.data.data(), static_cast<int>(r.data.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    // A full disk may show as an I/O error of the log files; the system's error tells it apart.
    if (rc != SQLITE_DONE) return sqlite3_system_errno(db_) == ENOSPC ? ERROR_DISK_FULL : platformError(rc);
    r.id = sqlite3_last_insert_rowid(db_);
    try {
        trim(r.id);
    } catch (const EventLogError&) { // the record itself is stored; the next writer trims
    }
    return ERROR_SUCCESS;
}

void EventStore::trim(long long newestId) {
    auto limit = static_cast<long long>(maxRecords_);
    if (limit == 0 || newestId <= limit) return;
    // Ids only grow and only the oldest are ever deleted, so the span of ids bounds the count
    // without a scan of the table.
    Statement oldest(db_, "SELECT min(id) FROM records");
    if (sqlite3_step(oldest.get()) != SQLITE_ROW) return;
    if (newestId - sqlite3_column_int64(oldest.get(), 0) + 1 <= limit) return;
    Statement drop(db_, "DELETE FROM records WHERE id <= ?");
    sqlite3_bind_int64(drop.get(), 1, newestId - limit + std::max(1LL, limit / 100));
    sqlite3_step(drop.get()); // busy or failed: the next writer trims
}

std::vector<EventRecord> EventStore::query(const EventQuery& q) {
    {
        // A store whose first writer has not laid out the table yet holds no records.
        Statement exists(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'records'");
        if (sqlite3_step(exists.get()) != SQLITE_ROW) return {};
    }
    // Every filter is a bound parameter; NULL switches it off.
    Statement st(db_, "SELECT id, time, source, type, category, event_id, computer, pid, program, string_count,"
                      " strings, data FROM records WHERE id > ?1 AND (?2 IS NULL OR source = ?2)"
                      " AND (?3 IS NULL OR time >= ?3)"
                      " AND (?4 IS NULL OR substr(time, 1, length(?4)) <= ?4)"
                      " ORDER BY id LIMIT ?5");
    sqlite3_stmt* s = st.get();
    sqlite3_bind_int64(s, 1, q.afterId);
    auto bindOptional = [s](int index, const std::optional<std::string>& v) {
        if (v) sqlite3_bind_text(s, index, v->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(s, index);
    };
    bindOptional(2, q.source);
    bindOptional(3, q.since);
    bindOptional(4, q.until);
    sqlite3_bind_int64(s, 5, q.limit ? static_cast<sqlite3_int64>(q.limit) : -1);
    std::vector<EventRecord> records;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        EventRecord r;
        r.id = sqlite3_column_int64(s, 0);
        r.time = textAt(s, 1);
        r.source = textAt(s, 2);
        r.type = static_cast<WORD>(sqlite3_column_int(s, 3));
        r.category = static_cast<WORD>(sqlite3_column_int(s, 4));
        r.eventId = static_cast<DWORD>(sqlite3_column_int64(s, 5));
        r.computer = textAt(s, 6);
        r.pid = sqlite3_column_int(s, 7);
        r.program = textAt(s, 8);
        int count = sqlite3_column_int(s, 9);
        std::vector<BYTE> packed = blobAt(s, 10);
        std::size_t at = 0;
        for (int i = 0; i < count && at < packed.size(); ++i) {
            std::size_t end = at;
            while (end < packed.size() && packed[end] != 0) ++end;
            r.strings.emplace_back(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                   packed.begin() + static_cast<std::ptrdiff_t>(end));
            at = end + 1;
        }
        r.data = blobAt(s, 11);
        records.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) throw EventLogError(std::string("event log: ") + sqlite3_errmsg(db_));
    return records;
}

} // namespace platform::detail
