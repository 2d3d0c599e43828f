// CZR_Registry::Read of an existing value beside a bare prepared SQLite point query of the same
// value in the same database file: the second is the floor the first is measured against. Each
// twice: read again and again (what a process finds in what it read before), and read just after
// another process wrote the store (what the monitor's pass meets after the settings program's OK).
// The first read of a process shows what opening the store costs, a read by a new object what
// opening the key costs.
#include "hwctl.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times a registry read through CZR_Registry and the equivalent prepared SQLite query on the same
// database file. Both benchmarks call prepareStore(), so whichever runs first creates the one
// temporary machine with its default settings and the other reuses it. Setup such as choosing the
// value or preparing statements stays outside the timed loops.
std::unique_ptr<platform::testing::TempMachine> g_machine;

void prepareStore() {
    static bool made = [] { return CZR_Registry().CreateDefaultReg(), true; }();
    (void)made;
}

// The other process: on every byte from the benchmark it writes one value of the store (another
// key than the one read) and answers with a byte. Forked before this process opened the store.
int g_toWriter = -1, g_fromWriter = -1;

void writerLoop(int in, int out) {
    char c;
    for (unsigned n = 0; ::read(in, &c, 1) == 1; ++n) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\BENCH", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            std::string text = std::to_string(n);
            RegSetValueExA(key, "Tick", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
            RegCloseKey(key);
        }
        if (::write(out, "w", 1) != 1) break;
    }
    ::_exit(0);
}

// Lets the other process write once and waits until it did.
bool otherProcessWrites() {
    char c;
    return ::write(g_toWriter, "w", 1) == 1 && ::read(g_fromWriter, &c, 1) == 1;
}

// Runs `read` after a write of the other process each iteration, timing only the read.
template <class Read> void afterOtherWrites(benchmark::State& state, Read&& read) {
    for (auto _ : state) {
        if (!otherProcessWrites()) {
            state.SkipWithError("the writing process is gone");
            return;
        }
        auto t0 = std::chrono::steady_clock::now();
        read();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

void BM_CZR_Registry_Read(benchmark::State& state) {
    prepareStore();
    CZR_Registry reg("VOLT");
    reg.SetRegAccessKey("VOLT", 5);
    for (auto _ : state) {
        int e = reg.Read();
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(reg.m_szValue[0]);
        if (e != ERROR_SUCCESS) state.SkipWithError("Read failed");
    }
}

void BM_CZR_Registry_ReadAfterOtherProcessWrite(benchmark::State& state) {
    prepareStore();
    CZR_Registry reg("VOLT");
    reg.SetRegAccessKey("VOLT", 5);
    afterOtherWrites(state, [&] {
        if (reg.Read() != ERROR_SUCCESS) state.SkipWithError("Read failed");
        benchmark::DoNotOptimize(reg.m_szValue[0]);
    });
}
BENCHMARK(BM_CZR_Registry_Read)->MeasureProcessCPUTime()->UseRealTime();

// A read by an object of its own, as a dialog's one-off read: the key is opened below the current
// machine's store, which checks first that the environment still chooses the same machine.
void BM_CZR_Registry_ReadOnce(benchmark::State& state) {
    prepareStore();
    for (auto _ : state) {
        CZR_Registry reg("VOLT");
        reg.SetRegAccessKey("VOLT", 5);
        int e = reg.Read();
        benchmark::DoNotOptimize(e);
        if (e != ERROR_SUCCESS) state.SkipWithError("Read failed");
    }
}
BENCHMARK(BM_CZR_Registry_ReadOnce)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CZR_Registry_ReadAfterOtherProcessWrite)->MeasureProcessCPUTime()->UseManualTime();

// The floor: the same value by a prepared point query on a connection of its own.
class PointQuery {
public:
    PointQuery() {
        if (sqlite3_open_v2(platform::registryDatabasePath().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            return;
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db_,
                           "SELECT id FROM keys WHERE path = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\VOLT'",
                           -1, &find, nullptr);
        key_ = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
        sqlite3_finalize(find);
        sqlite3_prepare_v2(db_, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2", -1, &query_,
                           nullptr);
    }
    ~PointQuery() {
        sqlite3_finalize(query_);
        sqlite3_close_v2(db_);
    }
    bool ok() const { return query_ != nullptr; }
    bool read() {
        sqlite3_bind_int64(query_, 1, key_);
        sqlite3_bind_text(query_, 2, "Popedit", 7, SQLITE_STATIC);
        bool row = sqlite3_step(query_) == SQLITE_ROW;
        if (row) {
            int n = sqlite3_column_bytes(query_, 1);
            std::memcpy(text_, sqlite3_column_blob(query_, 1), static_cast<std::size_t>(n));
            text_[n] = '\0';
            benchmark::DoNotOptimize(text_[0]);
        }
        sqlite3_reset(query_);
        return row;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* query_ = nullptr;
    sqlite3_int64 key_ = 0;
    char text_[256] = {};
};

// The first read of a process: opening the store, with its checks, and one value. What start-up of
// a program and every hwreg command pay once.
void BM_CZR_Registry_FirstRead(benchmark::State& state) {
    prepareStore();
    for (auto _ : state) {
        platform::releaseRegistry();
        CZR_Registry reg("VOLT"); // a key kept by an object would keep the old store
        reg.SetRegAccessKey("VOLT", 5);
        int e = reg.Read();
        benchmark::DoNotOptimize(e);
        if (e != ERROR_SUCCESS) state.SkipWithError("Read failed");
    }
}
BENCHMARK(BM_CZR_Registry_FirstRead)->MeasureProcessCPUTime()->UseRealTime();

// The page check the store runs once when it opens (argument 1), beside SQLite's quicker form
// (0), on the store of a machine with every default.
void BM_Sqlite_PageCheck(benchmark::State& state) {
    prepareStore();
    platform::releaseRegistry();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(platform::registryDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        state.SkipWithError("cannot open the database");
        return;
    }
    const char* sql = state.range(0) ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)";
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("no answer");
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
}
BENCHMARK(BM_Sqlite_PageCheck)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

void BM_Sqlite_PointQuery(benchmark::State& state) {
    prepareStore();
    PointQuery q;
    if (!q.ok()) return state.SkipWithError("cannot open the database");
    for (auto _ : state)
        if (!q.read()) state.SkipWithError("no row");
}
BENCHMARK(BM_Sqlite_PointQuery)->MeasureProcessCPUTime()->UseRealTime();

void BM_Sqlite_PointQueryAfterOtherProcessWrite(benchmark::State& state) {
    prepareStore();
    PointQuery q;
    if (!q.ok()) return state.SkipWithError("cannot open the database");
    afterOtherWrites(state, [&] {
        if (!q.read()) state.SkipWithError("no row");
    });
}
BENCHMARK(BM_Sqlite_PointQueryAfterOtherProcessWrite)->MeasureProcessCPUTime()->UseManualTime();

} // namespace

// The machine first, then the writing process, before this one opens anything of the store.
int main(int argc, char** argv) {
    g_machine = std::make_unique<platform::testing::TempMachine>();
    int toWriter[2], fromWriter[2];
    if (::pipe(toWriter) != 0 || ::pipe(fromWriter) != 0) return 1;
    pid_t writer = ::fork();
    if (writer == 0) {
        ::close(toWriter[1]);
        ::close(fromWriter[0]);
        writerLoop(toWriter[0], fromWriter[1]);
    }
    ::close(toWriter[0]);
    ::close(fromWriter[1]);
    g_toWriter = toWriter[1];
    g_fromWriter = fromWriter[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(g_toWriter); // the writer ends
    ::waitpid(writer, nullptr, 0);
    g_machine.reset();
    return 0;
}
