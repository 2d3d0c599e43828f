#include "store_sql.h"

#include "platform/machine.h"
#include "platform/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace platform::registry {
namespace {

// Long enough for any other process's single transaction; registry transactions are tiny.
constexpr int kBusyTimeoutMs = 10000;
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

std::mutex g_currentMutex;
std::shared_ptr<Store> g_current;
unsigned long g_currentFork = 0; // forkCount() when g_current was kept

constexpr const char* kChoiceVariables[] = {kMachineEnv, "XDG_STATE_HOME", "HOME"};

// What chooses the machine directory; while it stays the same the store found last is reused,
// which spares the file-system checks of finding the machine on every call.
struct MachineChoice {
    unsigned long generation = ~0ul;
    std::string env, state, home;

    static const char* get(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    static MachineChoice now() {
        return {machineGeneration(), get(kChoiceVariables[0]), get(kChoiceVariables[1]),
                get(kChoiceVariables[2])};
    }
    // Compares the values in place, without copies. The first variable set decides, so those after
    // it are not read (getenv scans the whole environment each time), nor any while useMachine
    // holds a directory.
    bool stillHolds() const {
        if (generation != machineGeneration()) return false;
        if (!machineFromEnvironment()) return true;
        if (env != get(kChoiceVariables[0])) return false;
        if (!env.empty()) return true;
        if (state != get(kChoiceVariables[1])) return false;
        return !state.empty() || home == get(kChoiceVariables[2]);
    }
};
MachineChoice g_choice;

// The RegistryChangeScopes of this thread, and the stores whose transaction they hold.
std::atomic<void (*)()> g_changeHook{nullptr};

thread_local int t_scopes = 0;
thread_local int t_unwinding = 0; // exceptions under way when the outermost scope began
thread_local std::vector<std::shared_ptr<Store>> t_scoped;

} // namespace

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::shared_ptr<Store> Store::current() {
    std::lock_guard lock(g_currentMutex);
    abandonIfForked(g_current, g_currentFork);
    if (g_current && g_choice.stillHolds()) return g_current;
    std::filesystem::path file = machinePath("registry.db");
    g_choice = MachineChoice::now();
    if (!g_current || g_current->file() != file) g_current = std::make_shared<Store>(std::move(file));
    return g_current;
}

void Store::release() {
    std::lock_guard lock(g_currentMutex);
    abandonIfForked(g_current, g_currentFork);
    g_current.reset();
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
    // Still locked after the timeout, or a write that failed (no space to make a new store): try
    // again on the next call rather than give up for good.
    if (openError_ == ERROR_BUSY || openError_ == ERROR_DISK_FULL || openError_ == ERROR_CANTWRITE)
        closeDatabase();
    else opened_ = true;
    if (opened_ && schema_) generation_ = std::make_unique<Generation>(file_);
    if (openError_ == ERROR_REGISTRY_CORRUPT || !problem_.empty())
        reportMachineError("registry: " + file_.string() + ": " + (problem_.empty() ? "damaged" : problem_) +
                           "; it is left as it is");
    return openError_;
}

void Store::closeDatabase() {
    generation_.reset();
    forget();
    sql_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    writable_ = false;
    schema_ = false;
}

LONG Store::openDatabase() {
    problem_.clear();
    std::error_code ec;
    bool exists = std::filesystem::exists(file_, ec);
    if (!exists) {
        if (LONG e = createDatabase()) return e;
        exists = std::filesystem::exists(file_, ec);
    }
    // SQLite would take an empty file for a new database and lay out the registry in it; but a new
    // store never shows empty (see createDatabase), so an empty registry file is one that lost its
    // contents, and is left for a person to look at.
    if (exists && std::filesystem::is_regular_file(file_, ec) && std::filesystem::file_size(file_, ec) == 0) {
        problem_ = "the file is empty (0 bytes), not a settings store";
        return ERROR_REGISTRY_CORRUPT;
    }
    // Never a store through a link another user put in a shared machine's folder.
    int rc = sqlite3_open_v2(
        file_.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // A file we may not create is an empty, read-only registry; try reading an existing one.
        rc = sqlite3_open_v2(file_.c_str(), &db_,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            if (!exists) return ERROR_SUCCESS; // reads find nothing, writes are refused
            problem_ = "cannot be read: " + message;
            return ERROR_ACCESS_DENIED;
        }
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    writable_ = sqlite3_db_readonly(db_, "main") == 0;
    // Nothing is changed before the file is known to be a sound store of ours (or an empty
    // database): another program's file keeps even its journal mode, a damaged one its pages.
    if (LONG e = recognise()) return e;
    if (!checked_) {
        if (LONG e = checkPages()) return e;
    }
    // Before the log files are made, so that SQLite gives them the same mode.
    for (const char* suffix : {"", "-wal", "-shm"})
        protectMachineFileAt(file_.string() + suffix);
    if (writable_ && !schema_) {
        // An empty database: the registry is laid out in it.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            LONG e = fromSqlite(sqlite3_extended_errcode(db_), true);
            if (e != ERROR_ACCESS_DENIED) return e;
            writable_ = false;
        } else {
            // Another program may have filled it meanwhile.
            if (LONG e = foreignCheck()) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return e;
            }
            int rcSchema = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
            int rcCommit =
                sqlite3_exec(db_, rcSchema == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
            if (rcSchema != SQLITE_OK || rcCommit != SQLITE_OK)
                return fromSqlite(rcSchema != SQLITE_OK ? rcSchema : rcCommit, true);
            schema_ = true;
        }
    }
    if (writable_) {
        // WAL: readers never wait for a writer, and a writer killed mid-transaction leaves no trace.
        // A store made here is in WAL mode already; one of before is switched now.
        if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            LONG e = fromSqlite(sqlite3_extended_errcode(db_), true);
            if (e == ERROR_REGISTRY_CORRUPT) problem_ = std::string("damaged: ") + sqlite3_errmsg(db_);
            if (e != ERROR_ACCESS_DENIED) return e;
            writable_ = false; // e.g. a writable file in a folder where the log cannot be created
        } else {
            // Keep the log files when the last connection closes: a process that may only read the
            // database can then still open them, which it could not create itself.
            int persist = 1;
            sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        }
    }
    LONG result = ERROR_SUCCESS;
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

// A new store is laid out under a name of its own and linked into place whole: programs that start
// together on a new machine then never open a file another is still setting up (an empty file that
// two of them each wait on to fill), and a creator that dies or meets a full disk leaves no empty
// registry behind. Returns ERROR_SUCCESS also where this process cannot create files here; the
// open that follows then says what the machine offers.
LONG Store::createDatabase() {
    std::string name = file_.string() + ".new-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_SUCCESS;
    const std::filesystem::path draft = name;
    auto discard = [&] {
        std::error_code ec;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            std::filesystem::remove(draft.string() + suffix, ec);
    };
    protectMachineFile(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(draft.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A full disk may show as an I/O error of the log files; the system's error tells it apart.
    auto failed = [&](int code) {
        return code != SQLITE_OK && sqlite3_system_errno(db) == ENOSPC ? SQLITE_FULL : code;
    };
    if (rc == SQLITE_OK) {
        // Nobody else sees the draft: it is flushed once, whole, before it is put in place.
        rc = failed(sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL; BEGIN IMMEDIATE",
                                 nullptr, nullptr, nullptr));
        if (rc == SQLITE_OK) rc = failed(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr));
        int end =
            failed(sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr));
        if (rc == SQLITE_OK) rc = end;
    }
    // Closing the only connection moves the log into the file, which is then complete on its own.
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_IOERR;
    if (rc == SQLITE_OK && ::fsync(fd) != 0) rc = errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR;
    ::close(fd);
    if (rc != SQLITE_OK) {
        discard();
        return fromSqlite(rc, true);
    }
    // Whoever came first made the store, and everyone uses theirs; the draft is gone either way.
    return publishMachineFile(draft, file_) || errno == EEXIST ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// What the file is, read without changing it: the registry's tables (schema_), none at all (an
// empty database), or another program's.
LONG Store::recognise() {
    sqlite3_stmt* probe = nullptr;
    int rc = sqlite3_prepare_v2(
        db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')", -1,
        &probe, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(probe);
    schema_ = rc == SQLITE_ROW && sqlite3_column_int(probe, 0) == 2;
    LONG result = rc == SQLITE_ROW ? ERROR_SUCCESS : fromSqlite(rc, false);
    sqlite3_finalize(probe);
    if (result == ERROR_REGISTRY_CORRUPT) problem_ = std::string("damaged: ") + sqlite3_errmsg(db_);
    if (result == ERROR_SUCCESS && !schema_) result = foreignCheck();
    return result;
}

// A sound header says nothing of the pages behind it: a store with a damaged b-tree would answer
// some reads, fail others and take new defaults over lost values. The whole file is checked once
// per store and process (it is small: see docs/registry.md), before anything is read or written.
LONG Store::checkPages() {
    sqlite3_stmt* s = nullptr;
    std::string first;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check(1)", -1, &s, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) first = columnText(s, 0);
    sqlite3_finalize(s);
    if (rc == SQLITE_ROW && first == "ok") {
        checked_ = true;
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_ROW) {
        LONG e = fromSqlite(rc, false);
        if (e != ERROR_REGISTRY_CORRUPT) return e; // busy, no memory: asked again on the next open
        first = sqlite3_errmsg(db_);
    }
    // One line for people: the report's heading ("*** in database main ***") goes, its lines join.
    std::string said;
    for (std::size_t at = 0; at <= first.size();) {
        std::size_t end = std::min(first.find('\n', at), first.size());
        std::string line = first.substr(at, end - at);
        if (!line.empty() && line.rfind("***", 0) != 0) said += (said.empty() ? "" : "; ") + line;
        at = end + 1;
    }
    problem_ = "damaged: " + said.substr(0, 160);
    return ERROR_REGISTRY_CORRUPT;
}

// A database with tables but not the registry's is some other program's file.
LONG Store::foreignCheck() {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT count(*), sum(name IN ('keys', 'vals')), group_concat(name, ', ')"
                                " FROM sqlite_master WHERE type = 'table'",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(s);
        return fromSqlite(rc, false);
    }
    int tables = sqlite3_column_int(s, 0), ours = sqlite3_column_int(s, 1);
    std::string names = columnText(s, 2);
    sqlite3_finalize(s);
    if (tables == 0 || ours == 2) return ERROR_SUCCESS;
    problem_ = "not a settings store: a database with other tables (" + names.substr(0, 120) + ")";
    return ERROR_REGISTRY_CORRUPT;
}

// Inside a batch an operation is a savepoint of the batch's transaction: a failed one is undone
// alone, and the batch decides about the rest.
LONG Store::begin() {
    if (auto hook = g_changeHook.load(std::memory_order_relaxed)) hook();
    if (!batch_ && t_scopes > 0) {
        if (LONG e = beginScope()) return e;
    }
    const Statement& st = batch_ ? sql_->savepoint : sql_->begin;
    int rc = sqlite3_step(st.get());
    sqlite3_reset(st.get());
    // Counted once the write lock is held, so that writers of the machine count one at a time.
    if (rc == SQLITE_DONE && !batch_ && generation_) writing_ = generation_->beginWrite();
    return fromSqlite(rc, true);
}

// The first change inside a RegistryChangeScope: the scope's transaction begins, and this thread
// holds the store until the scope ends (the lock taken here is given back by endScope).
LONG Store::beginScope() {
    int rc = sqlite3_step(sql_->begin.get());
    sqlite3_reset(sql_->begin.get());
    if (rc != SQLITE_DONE) return fromSqlite(rc, true);
    if (generation_) writing_ = generation_->beginWrite();
    batch_ = true;
    mutex_.lock();
    t_scoped.push_back(shared_from_this());
    return ERROR_SUCCESS;
}

LONG Store::endScope(bool keep) {
    LONG result = ERROR_SUCCESS;
    {
        std::lock_guard lock(mutex_);
        batch_ = false;
        if (keep)
            result = commit();
        else
            rollback();
    }
    mutex_.unlock();
    return result;
}

LONG Store::commit() {
    const Statement& st = batch_ ? sql_->release : sql_->commit;
    int rc = sqlite3_step(st.get());
    sqlite3_reset(st.get());
    if (rc != SQLITE_DONE) rollback();
    if (!batch_) endWrite();
    return fromSqlite(rc, true);
}

void Store::endWrite() {
    if (generation_ && writing_) generation_->endWrite(writing_);
    writing_ = 0;
}

std::optional<std::uint64_t> Store::cacheStamp() {
    auto stamp = generation_ ? generation_->stable() : std::nullopt;
    if (!stamp || *stamp != cachedAt_) {
        forget();
        cachedAt_ = stamp.value_or(0);
    }
    return stamp;
}

const Store::Cached* Store::keep(const std::string& entry, Cached cached, std::optional<std::uint64_t> stamp) {
    // Only what was read while nobody wrote; a bound keeps a process that reads many keys small.
    if (!stamp || generation_->stable() != stamp) return nullptr;
    if (cache_.size() >= 4096) forget();
    return &cache_.emplace(entry, std::move(cached)).first->second;
}

void Store::forget() {
    cache_.clear();
    for (Recent& r : recent_) r.cached = nullptr;
}

// A slot chosen from what differs between the names a pass reads, without reading all of them.
std::size_t Store::recentSlot(KeyId key, std::string_view name) {
    std::size_t h = static_cast<std::size_t>(key) * 31 + name.size() * 7;
    if (!name.empty()) h += static_cast<unsigned char>(name.front()) * 3 + static_cast<unsigned char>(name.back()) * 13;
    if (name.size() > 1) h += static_cast<unsigned char>(name[name.size() - 2]) * 5;
    return h % std::tuple_size_v<decltype(recent_)>;
}

const Store::Cached* Store::recent(KeyId key, std::string_view name) const {
    const Recent& r = recent_[recentSlot(key, name)];
    return r.cached && r.key == key && r.name == name ? r.cached : nullptr;
}

void Store::remember(KeyId key, std::string_view name, const Cached* cached) {
    if (!cached) return;
    Recent& r = recent_[recentSlot(key, name)];
    r.key = key;
    r.name.assign(name);
    r.cached = cached;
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
        endWrite();
    }
}

LONG Store::batch(const std::function<LONG()>& work) {
    std::unique_lock lock(mutex_); // other threads wait until the batch is over
    if (LONG e = openLocked()) return e;
    if (!batch_ && t_scopes > 0 && writable_ && schema_) {
        if (LONG e = beginScope()) return e; // the batch is part of the scope's transaction
    }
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

} // namespace platform::registry

namespace platform {

std::filesystem::path registryDatabasePath() { return machinePath("registry.db"); }

std::string registryIntegrityCheck() {
    std::filesystem::path file = registryDatabasePath();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0)
        return "the file is empty (0 bytes), not a settings store";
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
    // Appended piece by piece: "literal" + std::string&& trips GCC 12's -Wrestrict at -O3 (a false positive).
    if (rc != SQLITE_DONE) {
        if (!report.empty()) report += '\n';
        report += sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    if (report == "ok") {
        // A sound database is not yet a settings store.
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')",
                                -1, &s, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) != 2)
            report = "not a settings store: the database has no registry tables";
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return report;
}

void releaseRegistry() { registry::Store::release(); }

LONG registryTransaction(const std::function<LONG()>& work) { return registry::Store::current()->batch(work); }

void setRegistryChangeHook(void (*hook)()) {
    registry::g_changeHook = hook;
}

RegistryChangeScope::RegistryChangeScope() {
    if (registry::t_scopes++ == 0) registry::t_unwinding = std::uncaught_exceptions();
}

RegistryChangeScope::~RegistryChangeScope() {
    if (--registry::t_scopes > 0) return;
    // Whatever the end of the scope meets, it is not thrown out of a destructor.
    bool keep = std::uncaught_exceptions() <= registry::t_unwinding;
    std::vector<std::shared_ptr<registry::Store>> stores = std::move(registry::t_scoped);
    registry::t_scoped.clear();
    for (const auto& store : stores)
        store->endScope(keep);
}

} // namespace platform
