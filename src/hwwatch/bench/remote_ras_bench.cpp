// Requests per second of the Remote RAS server on loopback: one station asks and waits for each
// answer (word reads of the voltages, of the shared memory, and discovery); and under load, 32
// requests in flight, beside a bare UDP echo server on the same loopback as the anchor.
#include "remote_ras.h"
#include "../tests/ras_station.h"

#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ras_test;

namespace {

void Set(int item, const char* text) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", item);
    std::strcpy(reg.m_szValue, text);
    reg.Write();
}

constexpr int kInFlight = 32;

// One station keeps `kInFlight` requests on their way to `port`: each answer sends the next one.
// Counts answers per second; a second without any answer starts a new window of requests.
void Load(benchmark::State& state, int port, const Bytes& request) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    auto send = [&] {
        sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
               reinterpret_cast<SOCKADDR*>(&to), sizeof to);
    };
    for (int i = 0; i < kInFlight; ++i) send();
    std::size_t stalls = 0;
    char reply[2048];
    for (auto _ : state) {
        while (::recv(static_cast<int>(s), reply, sizeof reply, MSG_DONTWAIT) <= 0) {
            if (platform::winsock::waitReadable(s, 1000) != 1) {
                ++stalls;
                for (int i = 0; i < kInFlight; ++i) send();
            }
        }
        send();
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stalls"] = static_cast<double>(stalls);
    closesocket(s);
}

// The Remote RAS server of the machine on 127.0.0.1, running `body` with its port.
template <class Body> void WithServer(benchmark::State& state, Body&& body) {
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
        if (int port = ras.GetServerPort()) body(port);
        else state.SkipWithError("the Remote RAS server did not start");
        ras.Shutdown();
    }
    WSACleanup();
}

void Serve(benchmark::State& state, const Bytes& request) {
    WithServer(state, [&](int port) {
        Station station;
        std::size_t lost = 0;
        for (auto _ : state) {
            if (station.Ask(port, request, 1000).empty()) ++lost;
        }
        state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["lost"] = static_cast<double>(lost);
    });
}

const Bytes& VoltageRead() {
    static const Bytes d = Datagram(Device(5, RAS_AREA_VLT, 0, 0, kWords, 7));
    return d;
}

void BM_ReadVoltages32InFlight(benchmark::State& state) {
    WithServer(state, [&](int port) { Load(state, port, VoltageRead()); });
}

// The anchor: a bare echo server of the C library, one blocking recvfrom and one sendto a datagram.
void BM_BareUdpEcho32InFlight(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        state.SkipWithError("no echo socket");
        ::close(fd);
        return;
    }
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buf[2048];
        while (!stop) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0) ::sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    });
    Load(state, ntohs(a.sin_port), VoltageRead());
    stop = true;
    ::shutdown(fd, SHUT_RDWR); // wakes the blocking receive; the empty datagram makes sure
    int wake = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(wake, "", 0, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(wake);
    echo.join();
    ::close(fd);
}

void BM_ReadVoltages(benchmark::State& s) { Serve(s, VoltageRead()); }
void BM_ReadSharedMemory256(benchmark::State& s) { Serve(s, Datagram(Device(5, RAS_AREA_LS, 0, 0, kWords, 256))); }
void BM_Discovery(benchmark::State& s) { Serve(s, Datagram(Find())); }

} // namespace

// Bounded: a fixed number of requests each.
BENCHMARK(BM_ReadVoltages)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_ReadSharedMemory256)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_Discovery)->Iterations(20000)->UseRealTime();
// Under load, the server beside its anchor in the same run.
BENCHMARK(BM_BareUdpEcho32InFlight)->Iterations(200000)->UseRealTime();
BENCHMARK(BM_ReadVoltages32InFlight)->Iterations(200000)->UseRealTime();
BENCHMARK_MAIN();
