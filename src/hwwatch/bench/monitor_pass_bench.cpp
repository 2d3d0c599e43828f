// CPU time of one monitoring pass of the main window on the board simulator (served in-process
// on the machine's device socket; its thread's time is not counted): with every item in error,
// and beside it, as its anchor, the healthy pass that makes the same driver requests.
#include "monitor_dlg.h"

#include "model.h"
#include "server.h"

#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

namespace {

void Pass(benchmark::State& state, bool everyItemInError) {
    platform::testing::TempMachine machine;
    CWinApp app("hwwatch");
    board::Model sim;
    if (everyItemInError) {
        sim.board().events = 0xFFFF; // items 0..15 latched; the cycle reads them on every pass
        sim.board().mirror.status = 4;
        sim.board().mirror.disks[1].state = 2;
    }
    hwsim::ServerThread server(sim, platform::deviceSocketPath());
    if (!server.error().empty()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    {
        CZR_Registry settings;
        settings.CreateDefaultReg();
        CMonitorDlg dlg;
        if (dlg.DriverCheck() != 1 || !dlg.CreateMonitorWindow()) {
            state.SkipWithError("the monitor did not start");
        } else {
            app.m_pMainWnd = &dlg;
            dlg.MonitorCycle(); // the records of the first errors are written once, not per pass
            std::size_t before = platform::readEventLog().size();
            for (auto _ : state) dlg.MonitorCycle();
            state.counters["records/pass"] = static_cast<double>(platform::readEventLog().size() - before) /
                                             static_cast<double>(state.iterations());
            app.m_pMainWnd = nullptr;
            dlg.DestroyWindow();
        }
    }
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void BM_HealthyPass(benchmark::State& s) { Pass(s, false); }
void BM_EveryItemInError(benchmark::State& s) { Pass(s, true); }

} // namespace

BENCHMARK(BM_HealthyPass)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_EveryItemInError)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK_MAIN();
