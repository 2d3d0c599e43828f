// One DeviceIoControl through the socket provider to an in-process board, beside a bare echo over a
// Unix stream socket in the same run: the ratio of the two is the cost of the device layer.
#include "platform/testing/frame_server.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Both benchmarks move 64 bytes each way per iteration, so their times can be compared directly.
constexpr DWORD kSize = 64; // about the size of a driver request and reply

void BM_DeviceIoControlRoundTrip(benchmark::State& state) {
    // Declared before the board, so it is destroyed after the board has gone.
    platform::testing::TempMachine machine;
    platform::testing::FrameServer board(platform::deviceSocketPath());
    HANDLE h = CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        state.SkipWithError("no device");
        return;
    }
    BYTE in[kSize] = {1, 2, 3}, out[kSize];
    DWORD n = 0;
    for (auto _ : state) {
        // A short reply counts as a failure too: it would time less work than the full 64 bytes
        // back.
        if (!DeviceIoControl(h, 0x222000, in, kSize, out, kSize, &n, nullptr) || n != kSize) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    CloseHandle(h);
}
// CPU time is taken for the whole process, so the work of the board's threads counts as well as
// the caller's; wall time decides how many iterations run.
BENCHMARK(BM_DeviceIoControlRoundTrip)->MeasureProcessCPUTime()->UseRealTime();

// A stream socket may take part of the bytes, so this loops until n reaches zero. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE that ends the process.
bool sendAll(int fd, const BYTE* p, std::size_t n) {
    while (n) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Also false when the peer closes, which is how the echo thread learns that the benchmark is over.
bool recvAll(int fd, BYTE* p, std::size_t n) {
    while (n) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

void BM_BareUnixSocketEcho(benchmark::State& state) {
    platform::testing::TempMachine machine;
    std::string path = (machine.dir() / "echo.sock").string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    // Started after listen, so the connect below can succeed from the queue even before this
    // thread reaches accept.
    std::thread echo([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        BYTE buf[kSize];
        while (recvAll(fd, buf, kSize) && sendAll(fd, buf, kSize)) {
        }
        ::close(fd);
    });
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) state.SkipWithError("no echo");
    BYTE in[kSize] = {1, 2, 3}, out[kSize];
    for (auto _ : state) {
        if (!sendAll(fd, in, kSize) || !recvAll(fd, out, kSize)) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    ::close(fd);
    // Closing fd first is what ends the thread's recvAll; a join before that close would wait
    // forever.
    echo.join();
    ::close(listener);
}
BENCHMARK(BM_BareUnixSocketEcho)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
