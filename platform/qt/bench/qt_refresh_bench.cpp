// What showing the model costs: a full model-to-widget refresh of a page of 30 controls, one
// changed text, and the headless backend's nothing for comparison.
#include "../tests/helpers/panel.h"

#include "platform/qt.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Page {
    Page() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::qt::install();
        dlg = panel::create();
        ShowWindow(dlg, SW_SHOW);
        platform::qt::flush();
    }
    ~Page() {
        DestroyWindow(dlg);
        platform::qt::flush();
    }
    platform::testing::TempMachine machine;
    HWND dlg = nullptr;
};

// Every window of the page read from the model and copied into its widget, whether changed or not.
void BM_FullRefreshOf30Controls(benchmark::State& state) {
    Page page;
    for (auto _ : state) platform::qt::refreshAll();
    state.counters["controls"] = panel::kControls;
}
BENCHMARK(BM_FullRefreshOf30Controls)->Unit(benchmark::kMicrosecond);

// One label's text changed in the model and shown.
void BM_OneTextChange(benchmark::State& state) {
    Page page;
    HWND label = GetDlgItem(page.dlg, 100);
    bool flip = false;
    for (auto _ : state) {
        SetWindowTextA(label, (flip = !flip) ? "Voltage:" : "Item 1:");
        platform::qt::flush();
    }
}
BENCHMARK(BM_OneTextChange)->Unit(benchmark::kMicrosecond);

// Creating the page and its 30 widgets, and destroying them again.
void BM_CreateAndDestroyPage(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        HWND dlg = panel::create();
        ShowWindow(dlg, SW_SHOW);
        platform::qt::flush();
        DestroyWindow(dlg);
        platform::qt::flush();
    }
}
BENCHMARK(BM_CreateAndDestroyPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
