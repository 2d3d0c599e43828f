// Requests per second of the Remote RAS server on loopback: one station asks and waits for each
// answer (word reads of the voltages, of the shared memory, and discovery).
#include "remote_ras.h"
#include "../tests/ras_station.h"

#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace ras_test;

namespace {

void Set(int item, const char* text) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", item);
    std::strcpy(reg.m_szValue, text);
    reg.Write();
}

void Serve(benchmark::State& state, const Bytes& request) {
    platform::testing::TempMachine machine;
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    Set(NETRAS_FLAG, "1");
    Set(NETRAS_INTERFACE, "127.0.0.1");
    Set(NETRAS_PORT, "65535");
    RemoteStatusImage image;
    ResetRemoteStatusImage(&image);
    {
        CRemoteRas ras;
        ras.RemoteRasStep(&image);
        for (int i = 0; i < 1000 && ras.GetServerPort() == 0; ++i) Sleep(2);
        int port = ras.GetServerPort();
        Station station;
        std::size_t lost = 0;
        for (auto _ : state) {
            if (station.Ask(port, request, 1000).empty()) ++lost;
        }
        state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["lost"] = static_cast<double>(lost);
        ras.Shutdown();
    }
    WSACleanup();
}

void BM_ReadVoltages(benchmark::State& s) { Serve(s, Datagram(Device(5, RAS_AREA_VLT, 0, 0, kWords, 7))); }
void BM_ReadSharedMemory256(benchmark::State& s) { Serve(s, Datagram(Device(5, RAS_AREA_LS, 0, 0, kWords, 256))); }
void BM_Discovery(benchmark::State& s) { Serve(s, Datagram(Find())); }

} // namespace

// Bounded: a fixed number of requests each.
BENCHMARK(BM_ReadVoltages)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_ReadSharedMemory256)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_Discovery)->Iterations(20000)->UseRealTime();
BENCHMARK_MAIN();
