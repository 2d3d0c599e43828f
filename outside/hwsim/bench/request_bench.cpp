// What one request costs: served from bytes in memory, and as a client sees it through the
// platform's DeviceIoControl and the daemon's socket.
#include "control.h"
#include "server.h"
#include "session.h"

#include "platform/frame.h"
#include "platform/machine.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <benchmark/benchmark.h>
#include <protocols/hwsentry.h>

namespace {

constexpr std::uint32_t kGetCurrentVolt = hwsentry::GetCurrentVolt;
constexpr std::uint32_t kSmartRcv = 0x0007C088;

// Measures the session alone: a ready-made request frame goes in and the reply lands in a vector,
// with no socket or thread involved.
void BM_SessionServesIoctlFrame(benchmark::State& state) {
    platform::testing::TempMachine machine;
    board::Model sim;
    hwsim::Control control(sim);
    board::Session session(sim, control);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> open = platform::frame::encode(platform::frame::makeOpen("Hwsentry"));
    // The device is opened once, outside the timed loop; the reply to it is dropped by the first
    // clear().
    session.feed(open.data(), open.size(), out);
    std::vector<std::uint8_t> ioctl = platform::frame::encode(platform::frame::makeIoctl(kGetCurrentVolt, 7, nullptr, 0));
    for (auto _ : state) {
        // clear() keeps the capacity, so after the first rounds the vector's growth no longer
        // counts in the result.
        out.clear();
        session.feed(ioctl.data(), ioctl.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SessionServesIoctlFrame)->MeasureProcessCPUTime()->UseRealTime();

// Arg: control code 0 = GetCurrentVolt (7-byte reply), 1 = SMART attribute page (528 bytes).
void BM_DeviceIoControlThroughTheDaemon(benchmark::State& state) {
    platform::testing::TempMachine machine;
    board::Model sim;
    // Declared after the model it serves, so it is destroyed before it.
    hwsim::ServerThread server(sim, platform::deviceSocketPath());
    if (!server.error().empty()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    bool smart = state.range(0) == 1;
    HANDLE h = CreateFileA(smart ? "\\\\.\\PhysicalDrive0" : "\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<BYTE> in(35, 0), out(531, 0);
    // The size is little-endian: bytes 00 02 00 00 are 0x0200 = 512.
    in[0] = 0x00, in[1] = 0x02;  // cBufferSize 512
    in[4] = 0xD0, in[5] = 1, in[6] = 1, in[7] = 0x4F, in[8] = 0xC2, in[9] = 0xA0, in[10] = 0xB0;
    DWORD got = 0;
    for (auto _ : state) {
        BOOL ok = smart ? DeviceIoControl(h, kSmartRcv, in.data(), 35, out.data(), 531, &got, nullptr)
                        : DeviceIoControl(h, kGetCurrentVolt, nullptr, 0, out.data(), 7, &got, nullptr);
        // A failed request ends the run with an error, so that the cost of failing is never
        // reported as a result.
        if (!ok) state.SkipWithError("request failed");
    }
    CloseHandle(h);
}
// The daemon runs as a thread of this process, so process CPU time covers both ends of the
// exchange. Real time decides the number of iterations, because the client mostly waits.
BENCHMARK(BM_DeviceIoControlThroughTheDaemon)->MeasureProcessCPUTime()->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
