// What a monitoring pass costs in the library itself: the conversions and one driver request on an
// in-process device (the board simulator's socket adds its own round trip on top).
#include "hwdev.h"

#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>
#include <protocols/hwsentry.h>

namespace {

void BM_VoltCalc(benchmark::State& state) {
    int raw = 0, out = 0;
    for (auto _ : state) {
        CZR_Volt().Calc(3, 1 + (raw++ & 127), &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_VoltCalc)->MeasureProcessCPUTime()->UseRealTime();

void BM_FanCalc(benchmark::State& state) {
    int count = 0, out = 0;
    for (auto _ : state) {
        CZR_Fan().Calc(300 + (count++ & 1023), &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FanCalc)->MeasureProcessCPUTime()->UseRealTime();

// The monitor polls the sixteen latched events one request each, every second.
void BM_PollSixteenEvents(benchmark::State& state) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("Hwsentry");
    device.setDefault(hwsentry::GetEvent, {ERROR_SUCCESS, {0x10, 0, 0, 0, 0}});
    CQMX_Ioctl io;
    io.GetDrvHandle();
    int latched = 0;
    for (auto _ : state) {
        for (int item = 0; item < 16; ++item) io.GetEvent(item, &latched);
        benchmark::DoNotOptimize(latched);
        state.PauseTiming();
        device.clear(); // the recording would otherwise grow without bound
        state.ResumeTiming();
    }
    io.CloseDrvHandle();
}
BENCHMARK(BM_PollSixteenEvents)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
