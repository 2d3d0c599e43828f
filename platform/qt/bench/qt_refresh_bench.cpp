// What showing the model costs: a full model-to-widget refresh of a page of 30 controls, one
// changed text, and the headless backend's nothing for comparison.
#include "../tests/helpers/panel.h"

#include "platform/qt.h"
#include "platform/testing/temp_machine.h"

#include <QCoreApplication>
#include <QWidget>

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
    for (auto _ : state) {
        platform::qt::refreshAll();
        QCoreApplication::processEvents();
    }
    state.counters["controls"] = panel::kControls;
}
BENCHMARK(BM_FullRefreshOf30Controls)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same, and the whole page drawn again (offscreen, into the window's backing store).
void BM_FullRefreshAndRepaintOf30Controls(benchmark::State& state) {
    Page page;
    QWidget* top = platform::qt::widget(page.dlg);
    for (auto _ : state) {
        platform::qt::refreshAll();
        top->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FullRefreshAndRepaintOf30Controls)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One label's text changed in the model and shown.
void BM_OneTextChange(benchmark::State& state) {
    Page page;
    HWND label = GetDlgItem(page.dlg, 100);
    bool flip = false;
    for (auto _ : state) {
        SetWindowTextA(label, (flip = !flip) ? "Voltage:" : "Item 1:");
        QCoreApplication::processEvents(); // the refresh runs from Qt's loop, as in a program
    }
}
BENCHMARK(BM_OneTextChange)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// Creating the page and its 30 widgets, and destroying them again.
void BM_CreateAndDestroyPage(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        HWND dlg = panel::create();
        ShowWindow(dlg, SW_SHOW);
        platform::qt::flush();
        DestroyWindow(dlg);
        // What a program's message loop does between its messages: Qt's own posted events run.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_CreateAndDestroyPage)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
