// One monitoring pass of the system against the owner on a fixture host: every driver request the
// monitor's cycle makes in the administrator view, beside the bare reads of the same sysfs files.
// The pass goes over the owner's socket as the monitor's does, through the platform's device
// client (its readings page: the writes and one refresh are round trips, the readings are not),
// and for comparison one round trip a request and in-process without the socket. The server runs
// on a thread of this process, so the process's CPU holds both ends.
#include "codes.h"
#include "devices.h"
#include "owner.h"
#include "socket_server.h"

#include "platform/machine.h"
#include "platform/testing/raw_device.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace board::op;

const char* kDriver = R"(
v3_3 = hwmon it8728-isa-0a40 in1
v5 = hwmon it8728-isa-0a40 in3
v12 = hwmon it8728-isa-0a40 in2
vcore = hwmon it8728-isa-0a40 in0
vit = hwmon it8728-isa-0a40 in5
fan_cpu = hwmon it8728-isa-0a40 fan1
fan_power = hwmon it8728-isa-0a40 fan2
temp_system = hwmon it8728-isa-0a40 temp1
temp_cpu = hwmon coretemp-isa-0000 temp1
)";

// One file for each line of kDriver, in the same order, so that both benchmarks cover the same
// sensors. A change to one list needs the same change in the other.
const char* kFiles[] = {"hwmon2/in1_input", "hwmon2/in3_input",  "hwmon2/in2_input",  "hwmon2/in0_input",   "hwmon2/in5_input",
                        "hwmon2/fan1_input", "hwmon2/fan2_input", "hwmon2/temp1_input", "hwmon0/temp1_input"};

using Request = std::function<void(std::uint32_t code, board::Bytes in, std::uint32_t out)>;

// What the pass reads: the part that the readings page serves.
void passReadings(const Request& request) {
    request(GetWdtStatus, {}, 1);
    for (int i = 0; i < 6; ++i)
        request(GetCurrentVolt, {}, 7);
    for (int i = 0; i < 2; ++i)
        request(GetCurrentFan, {}, 6);
    for (int i = 0; i < 2; ++i)
        request(GetCurrentTemp, {}, 3);
    for (int i = 0; i < 16; ++i)
        request(GetEvent, {}, 5);
    for (std::uint8_t k = 1; k <= 4; ++k)
        request(GetDOut, {k}, 1);
    for (std::uint8_t k = 1; k <= 4; ++k)
        request(GetDIn, {k}, 1);
}

// The monitor's pass in the administrator view, request by request: its writes act, so each is a
// round trip whatever the readings cost.
void monitoringPass(const Request& request) {
    for (std::uint8_t k = 1; k <= 4; ++k)
        request(SetWdtDOutMask, {k, 1}, 0);
    request(SetWdtResetMask, {1}, 0);
    for (std::uint8_t k = 1; k <= 4; ++k)
        request(SetDInMask, {k, 1}, 0);
    request(SetResetMask, {1}, 0);
    request(SetWdtCounter, {30}, 0);
    passReadings(request);
}

struct Host {
    Host() : clock(machine.useVirtualClock()) {
        fs::copy(HWHOST_FIXTURES "/industrial", root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Where the watchdog's device is opened (recorded): without it every refresh looks for it again.
        fs::create_directories(root() / "dev");
        std::string text = "[host]\nsysfs = " + (root() / "sys").string() + "\netc = " + (root() / "etc").string() +
                           "\ndev = " + (root() / "dev").string() + "\n[driver]\n" + kDriver;
        owner = std::make_unique<hwhost::Owner>(hwhost::ConfigFile::parse(text, "bench"),
                                                hwhost::recordingDevices((machine.dir() / "record").string()),
                                                [](const std::string&) {});
    }
    fs::path root() const { return machine.dir() / "host"; }

    platform::testing::TempMachine machine{platform::MachineSettings::defaultText() +
                                           "\ndevice.Hwsentry = linux\n"};
    platform::VirtualClock& clock;
    std::unique_ptr<hwhost::Owner> owner;
};

// The owner served on the machine's socket from a thread, as hwhost serve does.
struct ServedHost : Host {
    ServedHost() : control(*owner), server(owner->model(), control) {
        std::string error;
        if (!server.listen(platform::hostSocketPath(), error)) throw std::runtime_error(error);
        thread = std::thread([this] { server.run(); });
    }
    ~ServedHost() {
        server.stop();
        thread.join();
    }
    hwhost::OwnerControl control;
    board::SocketServer server;
    std::thread thread;
};

// `pass` over the owner's socket through the platform's device client, as the monitor makes it.
void overTheSocket(benchmark::State& state, void (*pass)(const Request&)) {
    ServedHost host;
    HANDLE h =
        CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return state.SkipWithError("the owner's driver does not open");
    std::uint8_t reply[16];
    const Request request = [&](std::uint32_t code, board::Bytes in, std::uint32_t out) {
        DWORD got = 0;
        benchmark::DoNotOptimize(DeviceIoControl(h, code, in.empty() ? nullptr : in.data(),
                                                 static_cast<DWORD>(in.size()), reply, out, &got, nullptr));
    };
    for (auto _ : state) {
        // A second later, as the monitor's timer: every reading is due again.
        host.clock.advance(1000);
        pass(request);
    }
    CloseHandle(h);
}

void BM_MonitoringPassOverTheSocket(benchmark::State& state) {
    overTheSocket(state, monitoringPass);
}
BENCHMARK(BM_MonitoringPassOverTheSocket)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The pass's 35 readings alone: one refresh of the page (a round trip that reads every file) and
// lookups.
void BM_PassReadingsOverTheSocket(benchmark::State& state) {
    overTheSocket(state, passReadings);
}
BENCHMARK(BM_PassReadingsOverTheSocket)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_MonitoringPassOneRoundTripARequest(benchmark::State& state) {
    ServedHost host;
    platform::testing::RawDevice raw(platform::hostSocketPath(), "Hwsentry");
    if (raw.opened() != 0) return state.SkipWithError("the owner's driver does not open");
    const Request request = [&](std::uint32_t code, board::Bytes in, std::uint32_t out) {
        benchmark::DoNotOptimize(raw.request(code, in, out).reply.data());
    };
    for (auto _ : state) {
        host.clock.advance(1000);
        monitoringPass(request);
    }
}
BENCHMARK(BM_MonitoringPassOneRoundTripARequest)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_MonitoringPassInProcess(benchmark::State& state) {
    Host host;
    const Request request = [&](std::uint32_t code, board::Bytes in, std::uint32_t out) {
        benchmark::DoNotOptimize(
            board::serveRequest(host.owner->model(), "Hwsentry", code, in, out).bytes.data());
    };
    for (auto _ : state) {
        host.clock.advance(1000);
        monitoringPass(request);
    }
}
BENCHMARK(BM_MonitoringPassInProcess)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareReadsOfTheSameFiles(benchmark::State& state) {
    Host host;
    char buf[64];
    for (auto _ : state) {
        for (const char* f : kFiles) {
            int fd = ::open((host.root() / "sys/class/hwmon" / f).c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buf, sizeof buf));
            ::close(fd);
        }
    }
}
BENCHMARK(BM_BareReadsOfTheSameFiles)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
