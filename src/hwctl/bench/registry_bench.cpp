// CZR_Registry::Read of an existing value beside a bare prepared SQLite point query of the same
// value in the same database file: the second is the floor the first is measured against. The first
// read of a process shows what opening the store costs.
#include "hwctl.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<platform::testing::TempMachine> g_machine;

void prepareStore() {
    if (g_machine) return;
    g_machine = std::make_unique<platform::testing::TempMachine>();
    CZR_Registry().CreateDefaultReg();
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
BENCHMARK(BM_CZR_Registry_Read);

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
BENCHMARK(BM_CZR_Registry_FirstRead);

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
BENCHMARK(BM_Sqlite_PageCheck)->Arg(0)->Arg(1);

void BM_Sqlite_PointQuery(benchmark::State& state) {
    prepareStore();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(platform::registryDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the database");
        return;
    }
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE path = 'HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\VOLT'", -1,
                       &find, nullptr);
    sqlite3_int64 key = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
    sqlite3_finalize(find);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2", -1, &query, nullptr);
    char text[256];
    for (auto _ : state) {
        sqlite3_bind_int64(query, 1, key);
        sqlite3_bind_text(query, 2, "Popedit", 7, SQLITE_STATIC);
        if (sqlite3_step(query) != SQLITE_ROW) state.SkipWithError("no row");
        int n = sqlite3_column_bytes(query, 1);
        std::memcpy(text, sqlite3_column_blob(query, 1), static_cast<std::size_t>(n));
        text[n] = '\0';
        benchmark::DoNotOptimize(text[0]);
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_Sqlite_PointQuery);

} // namespace

BENCHMARK_MAIN();
