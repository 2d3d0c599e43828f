// Cost of one event-log record: as the monitor writes it (register, report, deregister) and on a
// source kept open; and of reading the store back as the viewer does.
#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <benchmark/benchmark.h>

namespace {

// Times ReportEventA with and without registering the source around each record, and readEventLog
// over a store filled beforehand. Each benchmark runs on its own TempMachine with syslog off, so
// no run sees another's records and the host's log is not part of the cost.
const char* kStrings[] = {"System Error"};

void BM_RecordAsTheMonitorWritesIt(benchmark::State& state) {
    platform::testing::TempMachine machine("eventlog.syslog = 0\n");
    for (auto _ : state) {
        HANDLE h = RegisterEventSourceA(nullptr, "System Monitor");
        ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 0xC0000602u, nullptr, 1, 0, kStrings, nullptr);
        DeregisterEventSource(h);
    }
}
// Wall time decides the number of iterations, because a record also waits for the disk; CPU time
// covers the whole process.
BENCHMARK(BM_RecordAsTheMonitorWritesIt)->MeasureProcessCPUTime()->UseRealTime();

void BM_RecordOnAnOpenSource(benchmark::State& state) {
    platform::testing::TempMachine machine("eventlog.syslog = 0\n");
    HANDLE h = RegisterEventSourceA(nullptr, "System Monitor");
    BYTE data[12] = {5, 0x33, 0, 100, 100, 16};
    for (auto _ : state) ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 0xC0000011u, nullptr, 1, sizeof data, kStrings, data);
    DeregisterEventSource(h);
}
BENCHMARK(BM_RecordOnAnOpenSource)->MeasureProcessCPUTime()->UseRealTime();

void BM_ReadTheStore(benchmark::State& state) {
    platform::testing::TempMachine machine("eventlog.syslog = 0\n");
    HANDLE h = RegisterEventSourceA(nullptr, "System Monitor");
    // Filling happens before the timed loop, so only reading is measured.
    for (int64_t i = 0; i < state.range(0); ++i)
        ReportEventA(h, EVENTLOG_ERROR_TYPE, 0, 0xC0000602u, nullptr, 1, 0, kStrings, nullptr);
    DeregisterEventSource(h);
    for (auto _ : state) benchmark::DoNotOptimize(platform::readEventLog());
    // Counts records, not passes, so the runs with 1000 and 10000 compare per record.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTheStore)->MeasureProcessCPUTime()->UseRealTime()->Arg(1000)->Arg(10000);

} // namespace
BENCHMARK_MAIN();
