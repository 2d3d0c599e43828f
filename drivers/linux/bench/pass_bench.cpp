// One monitoring pass of the system against the owner on a fixture host: every driver request the
// monitor's cycle makes in the administrator view, beside the bare reads of the same sysfs files.
#include "codes.h"
#include "devices.h"
#include "owner.h"

#include "platform/testing/temp_machine.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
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

const char* kFiles[] = {"hwmon2/in1_input", "hwmon2/in3_input",  "hwmon2/in2_input",  "hwmon2/in0_input",   "hwmon2/in5_input",
                        "hwmon2/fan1_input", "hwmon2/fan2_input", "hwmon2/temp1_input", "hwmon0/temp1_input"};

struct Host {
    Host() : clock(machine.useVirtualClock()) {
        fs::copy(HWHOST_FIXTURES "/industrial", root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::string text = "[host]\nsysfs = " + (root() / "sys").string() + "\netc = " + (root() / "etc").string() +
                           "\ndev = " + (root() / "dev").string() + "\n[driver]\n" + kDriver;
        owner = std::make_unique<hwhost::Owner>(hwhost::ConfigFile::parse(text, "bench"),
                                                hwhost::recordingDevices((machine.dir() / "record").string()),
                                                [](const std::string&) {});
    }
    fs::path root() const { return machine.dir() / "host"; }
    void request(std::uint32_t code, board::Bytes in, std::uint32_t out) {
        benchmark::DoNotOptimize(board::serveRequest(owner->model(), "Hwsentry", code, in, out).bytes.data());
    }

    platform::testing::TempMachine machine;
    platform::VirtualClock& clock;
    std::unique_ptr<hwhost::Owner> owner;
};

void BM_MonitoringPassOnTheOwner(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        // A second later, as the monitor's timer: every reading is due again.
        host.clock.advance(1000);
        for (std::uint8_t k = 1; k <= 4; ++k) host.request(SetWdtDOutMask, {k, 1}, 0);
        host.request(SetWdtResetMask, {1}, 0);
        for (std::uint8_t k = 1; k <= 4; ++k) host.request(SetDInMask, {k, 1}, 0);
        host.request(SetResetMask, {1}, 0);
        host.request(SetWdtCounter, {30}, 0);
        host.request(GetWdtStatus, {}, 1);
        for (int i = 0; i < 6; ++i) host.request(GetCurrentVolt, {}, 7);
        for (int i = 0; i < 2; ++i) host.request(GetCurrentFan, {}, 6);
        for (int i = 0; i < 2; ++i) host.request(GetCurrentTemp, {}, 3);
        for (int i = 0; i < 16; ++i) host.request(GetEvent, {}, 5);
        for (std::uint8_t k = 1; k <= 4; ++k) host.request(GetDOut, {k}, 1);
        for (std::uint8_t k = 1; k <= 4; ++k) host.request(GetDIn, {k}, 1);
    }
}
BENCHMARK(BM_MonitoringPassOnTheOwner)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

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
