// One scrape of the full board in local mode, beside reading the same values through hwdev
// directly, against the board simulator serving on a socket of this process.
#include "exporter.h"
#include "readout.h"

#include "server.h"
#include "model.h"

#include "platform/machine.h"
#include "platform/testing/temp_machine.h"

#include <diskhealth.h>
#include <hwdev.h>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

class ServedBoard {
public:
    ServedBoard() : server_(sim_) {
        std::string error;
        ok_ = server_.listen(platform::deviceSocketPath(), error);
        if (ok_) thread_ = std::thread([this] { server_.run(); });
    }
    ~ServedBoard() {
        if (ok_) {
            server_.stop();
            thread_.join();
        }
    }
    bool ok() const { return ok_; }

private:
    platform::testing::TempMachine machine_;
    board::Model sim_;
    hwsim::Server server_;
    bool ok_ = false;
    std::thread thread_;
};

// Arg 0: every source read afresh (the cost of a scrape on a cold cache); 1: served from the cache.
void BM_ScrapeLocalMode(benchmark::State& state) {
    ServedBoard board;
    if (!board.ok()) return state.SkipWithError("no socket");
    hwexporter::Options o;
    if (state.range(0) == 0) o.boardMaxAge = o.smartMaxAge = std::chrono::milliseconds(0);
    else o.boardMaxAge = o.smartMaxAge = std::chrono::hours(1);
    hwexporter::Exporter exporter(o);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = exporter.scrape();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScrapeLocalMode)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The same readings as a cold scrape, through hwdev's classes, without encoding anything.
void BM_HwdevDirect(benchmark::State& state) {
    ServedBoard board;
    if (!board.ok()) return state.SkipWithError("no socket");
    CQMX_Ioctl d;
    CQMX_SmiIoctl smi;
    if (d.GetDrvHandle() != 0 || smi.GetSmiDrvHandle() != 0) return state.SkipWithError("board not found");
    for (auto _ : state) {
        hwsensors::Readout r;
        hwsensors::readAll(d, r);
        int v = 0, type = 0, st = 0;
        for (int k = 1; k <= 4; ++k) d.GetDOut(k, &v);
        d.GetRasErrOut(5, &v);
        smi.GetSmiAryStatus(&v);
        for (int drive = 0; drive < 2; ++drive) {
            _IDEVICEINFO info;
            _SMARTATTRIBUTE attrs[30];
            _SMARTATTRTHRESHOLD thresholds[30];
            smi.GetSmiDevStatus(drive, &type, &st);
            smi.GetSmiIdentifyDevice(drive, &info); // the mirror's identity
            smi.GetSmiIdentifyDevice(drive, &info); // SMART's
            smi.ReadSmiSMARTAttribute(drive, attrs);
            smi.ReadSmiSMARTAttributeThresholds(drive, thresholds);
            smi.GetSmiSMARTStatus(drive, &v);
        }
        benchmark::DoNotOptimize(r.items.data());
    }
    d.CloseDrvHandle();
    smi.CloseSmiDrvHandle();
}
BENCHMARK(BM_HwdevDirect)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
