// What one remote request costs the main thread, which is away from its monitoring cycle
// meanwhile: an output write to the driver, and a power request whose log is full (100 lines).
#include "../tests/remote_request_machine.h"

#include <benchmark/benchmark.h>

using namespace request_test;

namespace {

void OutputWrite(benchmark::State& state) {
    RequestMachine m;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.request_.OnRemoteRequest(16, 1, &m.io_, inet_addr("192.168.0.5")));
    m.device_.clear();
}
BENCHMARK(OutputWrite)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2000);

void PowerRequestWithFullLog(benchmark::State& state) {
    // The power action is refused (no privilege), so that the machine keeps no power journal
    // growing with the iterations: the rewrite of the log, the settings reads and the refused
    // platform calls are measured.
    RequestMachine m("security.privileges = SeChangeNotifyPrivilege\n");
    for (int i = 0; i < REQUEST_LOG_LINES; ++i) m.request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0102);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.request_.OnRemoteRequest(21, 0x0101, &m.io_, inet_addr("192.168.0.5")));
    state.counters["log bytes"] = static_cast<double>(m.ReadLog().size());
}
BENCHMARK(PowerRequestWithFullLog)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
