// One monitoring pass of the error-action engine with every item in error: the first pass after a
// reset (all actions fire, records written) and the steady passes after it (all actions fired,
// only the settings are read). The driver is a recording device, so the figures are the library's.
#include "hwctl.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Machine {
    platform::testing::TempMachine machine;
    Machine() {
        machine.useVirtualClock();
        machine.useRecordingDevice().addDevice("Hwsentry");
        CZR_Registry().CreateDefaultReg();
    }
};

Machine& machine() {
    static auto* m = new Machine();
    return *m;
}

int pass(CZR_Event& engine) {
    int buzzer = 0;
    for (int item = 0; item < 18; ++item) buzzer |= engine.ChkEvent(1, item);
    return buzzer;
}

void BM_ChkEvent_SteadyPass(benchmark::State& state) {
    machine();
    CZR_Event engine;
    pass(engine);
    for (auto _ : state) benchmark::DoNotOptimize(pass(engine));
    state.SetItemsProcessed(state.iterations() * 18);
}
BENCHMARK(BM_ChkEvent_SteadyPass)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChkEvent_FirstPassAfterReset(benchmark::State& state) {
    machine();
    CZR_Event engine;
    for (auto _ : state) {
        state.PauseTiming();
        engine.ClearEventFlag();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pass(engine));
    }
    state.SetItemsProcessed(state.iterations() * 18);
}
BENCHMARK(BM_ChkEvent_FirstPassAfterReset)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
