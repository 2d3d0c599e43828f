// The Remote RAS server on loopback beside its anchor, a bare blocking UDP echo server of the C
// library in the same process, both asked by the same station: one request at a time (latency,
// p50 and p90) and 32 requests in flight, each answer sending the next (throughput). Beside the
// wall time, the process's CPU per request (every thread: station and server). The station runs
// on the first core the process may use and the server's thread on the second (`taskset -c 2,3`,
// as scripts/bench does), for anchor and subject alike: where the two threads meet on one core
// or on two decides a round trip's time more than either server does.
#include "../tests/ras_datagram.h"
#include "remote_ras.h"

#include "platform/testing/process_cpu.h"
#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ras_test;

namespace {

constexpr int kInFlight = 32;
constexpr int kOneAtATime = 20000; // requests of a one-at-a-time case
constexpr int kLoad = 200000;      // answers of a case under load

void Set(int item, const char* text) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", item);
    std::strcpy(reg.m_szValue, text);
    reg.Write();
}

// The cores of the station (first) and of the server (second, or the first when there is one).
std::pair<int, int> Cores() {
    static const std::pair<int, int> cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        std::vector<int> allowed;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) allowed.push_back(c);
        return std::pair{allowed.at(0), allowed.size() > 1 ? allowed[1] : allowed[0]};
    }();
    return cores;
}

void Pin(pid_t tid, int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(tid, sizeof set, &set);
}

std::set<pid_t> Threads() {
    std::set<pid_t> tids;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(static_cast<pid_t>(std::stol(t.path().filename().string())));
    return tids;
}

pid_t g_server = 0; // the server's thread

// Pins the threads that are not in `before` to the server's core, the calling one to the station's.
void PinServer(const std::set<pid_t>& before) {
    for (pid_t tid : Threads())
        if (!before.contains(tid)) {
            Pin(tid, Cores().second);
            g_server = tid;
        }
    Pin(0, Cores().first);
}

// CPU time of one thread of this process (the kernel's clock of a thread by its id), seconds.
double ThreadCpuSeconds(pid_t tid) {
    timespec t{};
    clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
    if (tid == 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The station: one datagram socket on 127.0.0.1 that talks to `port`.
class Station {
public:
    explicit Station(int port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Station() { ::close(fd_); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // One request, then its answer: false when none came within a second.
    bool Ask(const Bytes& request) {
        ::sendto(fd_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return false;
        return ::recv(fd_, reply_, sizeof reply_, 0) > 0;
    }

    // `answers` answers with `kInFlight` requests on their way: each answer taken sends the next,
    // many at a time, so that the station is not what limits the server. A second without an
    // answer sends a new window (counted as a stall).
    std::size_t Load(const Bytes& request, int answers) {
        std::vector<mmsghdr> in(kInFlight), out(kInFlight);
        std::vector<iovec> inIov(kInFlight), outIov(kInFlight);
        std::vector<std::vector<char>> buffers(kInFlight, std::vector<char>(2048));
        for (int i = 0; i < kInFlight; ++i) {
            inIov[i] = {buffers[i].data(), buffers[i].size()};
            in[i].msg_hdr.msg_iov = &inIov[i];
            in[i].msg_hdr.msg_iovlen = 1;
            outIov[i] = {const_cast<std::uint8_t*>(request.data()), request.size()};
            out[i].msg_hdr.msg_name = &to_;
            out[i].msg_hdr.msg_namelen = sizeof to_;
            out[i].msg_hdr.msg_iov = &outIov[i];
            out[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t stalls = 0;
        ::sendmmsg(fd_, out.data(), kInFlight, 0);
        for (int done = 0; done < answers;) {
            int n = ::recvmmsg(fd_, in.data(), kInFlight, MSG_DONTWAIT, nullptr);
            if (n <= 0) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 1000) != 1) {
                    ++stalls;
                    ::sendmmsg(fd_, out.data(), kInFlight, 0);
                }
                continue;
            }
            done += n;
            ::sendmmsg(fd_, out.data(), static_cast<unsigned>(n), 0);
        }
        return stalls;
    }

private:
    int fd_;
    sockaddr_in to_{};
    char reply_[2048];
};

// The anchor: one thread, one blocking recvfrom and one sendto a datagram.
class Echo {
public:
    Echo() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        std::set<pid_t> before = Threads();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            char buf[2048];
            while (!stop_) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                ssize_t n =
                    ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (n > 0)
                    ::sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                             fromLength);
            }
        });
        while (Threads().size() == before.size())
            std::this_thread::yield();
        PinServer(before);
    }
    ~Echo() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR); // wakes the blocking receive
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    Echo(const Echo&) = delete;
    Echo& operator=(const Echo&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The Remote RAS server of a machine of its own on 127.0.0.1, running `body` with its port.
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
        std::set<pid_t> before = Threads();
        CRemoteRas ras;
        ras.RemoteRasStep(&image);
        for (int i = 0; i < 1000 && ras.GetServerPort() == 0; ++i) Sleep(2);
        PinServer(before);
        if (int port = ras.GetServerPort()) body(port);
        else state.SkipWithError("the Remote RAS server did not start");
        ras.Shutdown();
    }
    WSACleanup();
}

template <class Body> void WithEcho(benchmark::State& state, Body&& body) {
    Echo echo;
    if (echo.port())
        body(echo.port());
    else
        state.SkipWithError("no echo socket");
}

// One request at a time: wall time per request at the median and the 90th percentile.
void OneAtATime(benchmark::State& state, int port, const Bytes& request) {
    Station station(port);
    for (int i = 0; i < 200; ++i)
        station.Ask(request); // warm
    std::vector<double> took;
    took.reserve(kOneAtATime);
    std::size_t lost = 0;
    platform::testing::ProcessCpu cpu;
    double server = ThreadCpuSeconds(g_server);
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kOneAtATime; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            if (!station.Ask(request)) ++lost;
            took.push_back(Seconds(std::chrono::steady_clock::now() - t0) * 1e6);
        }
    }
    double wall = Seconds(std::chrono::steady_clock::now() - started);
    std::sort(took.begin(), took.end());
    state.counters["p50_us"] = took[took.size() / 2];
    state.counters["p90_us"] = took[took.size() * 9 / 10];
    state.counters["requests/s"] = static_cast<double>(took.size()) / wall;
    state.counters["cpu_us/req"] = cpu.microsecondsPer(static_cast<double>(took.size()));
    state.counters["server_cpu_us/req"] =
        (ThreadCpuSeconds(g_server) - server) * 1e6 / static_cast<double>(took.size());
    state.counters["lost"] = static_cast<double>(lost);
}

void UnderLoad(benchmark::State& state, int port, const Bytes& request) {
    Station station(port);
    station.Load(request, 2000); // warm
    std::size_t stalls = 0;
    platform::testing::ProcessCpu cpu;
    double server = ThreadCpuSeconds(g_server);
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        stalls += station.Load(request, kLoad);
    double wall = Seconds(std::chrono::steady_clock::now() - started);
    state.counters["requests/s"] = kLoad / wall;
    state.counters["cpu_us/req"] = cpu.microsecondsPer(kLoad);
    state.counters["server_cpu_us/req"] = (ThreadCpuSeconds(g_server) - server) * 1e6 / kLoad;
    state.counters["stalls"] = static_cast<double>(stalls);
}

const Bytes& VoltageRead() {
    static const Bytes d = Datagram(Device(5, RAS_AREA_VLT, 0, 0, kWords, 7));
    return d;
}

void BM_Echo_1InFlight(benchmark::State& s) {
    WithEcho(s, [&](int port) { OneAtATime(s, port, VoltageRead()); });
}
void BM_Ras_ReadVoltages_1InFlight(benchmark::State& s) {
    WithServer(s, [&](int port) { OneAtATime(s, port, VoltageRead()); });
}
void BM_Ras_ReadSharedMemory256_1InFlight(benchmark::State& s) {
    WithServer(s,
               [&](int port) { OneAtATime(s, port, Datagram(Device(5, RAS_AREA_LS, 0, 0, kWords, 256))); });
}
void BM_Ras_Discovery_1InFlight(benchmark::State& s) {
    WithServer(s, [&](int port) { OneAtATime(s, port, Datagram(Find())); });
}
void BM_Echo_32InFlight(benchmark::State& s) {
    WithEcho(s, [&](int port) { UnderLoad(s, port, VoltageRead()); });
}
void BM_Ras_ReadVoltages_32InFlight(benchmark::State& s) {
    WithServer(s, [&](int port) { UnderLoad(s, port, VoltageRead()); });
}

} // namespace

// Bounded: each case a fixed number of requests, in one iteration (repeat with
// --benchmark_repetitions, interleaved with --benchmark_enable_random_interleaving).
BENCHMARK(BM_Echo_1InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ras_ReadVoltages_1InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ras_ReadSharedMemory256_1InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ras_Discovery_1InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Echo_32InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ras_ReadVoltages_32InFlight)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
