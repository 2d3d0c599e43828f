// The cost of the message paths: a posted round trip, a send on the owner's thread and across threads.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

LRESULT CALLBACK echo(HWND h, UINT m, WPARAM w, LPARAM l) {
    return m == WM_USER ? static_cast<LRESULT>(w + 1) : DefWindowProcA(h, m, w, l);
}

HWND makeWindow() {
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = echo;
        wc.lpszClassName = "BenchEcho";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "BenchEcho", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

void BM_PostAndDispatch(benchmark::State& state) {
    platform::testing::TempMachine machine;
    HWND w = makeWindow();
    MSG m;
    for (auto _ : state) {
        PostMessageA(w, WM_USER, 1, 0);
        PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageA(&m));
    }
    DestroyWindow(w);
}
BENCHMARK(BM_PostAndDispatch)->MeasureProcessCPUTime()->UseRealTime();

void BM_SendOnOwnerThread(benchmark::State& state) {
    platform::testing::TempMachine machine;
    HWND w = makeWindow();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(w, WM_USER, 1, 0));
    DestroyWindow(w);
}
BENCHMARK(BM_SendOnOwnerThread)->MeasureProcessCPUTime()->UseRealTime();

// The Remote RAS server's path: a send from a worker that the window thread answers in its loop.
void BM_SendAcrossThreads(benchmark::State& state) {
    platform::testing::TempMachine machine;
    HWND w = makeWindow();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(w, WM_USER, 1, 0));
        done = true;
    });
    platform::ui::waitAnsweringSent([&] { return done.load(); }, platform::clock().now() + 600000);
    sender.join();
    DestroyWindow(w);
}
BENCHMARK(BM_SendAcrossThreads)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
