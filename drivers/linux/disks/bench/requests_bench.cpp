// What one monitor pass costs the owner: the mirror controller's requests read the md sysfs files
// afresh each time, and a SMART check goes through the request layouts and the SG_IO seam.
#include "fake_disk.h"
#include "host_disks.h"
#include "sysfs_tree.h"

#include <benchmark/benchmark.h>
#include <ntddscsi.h>

namespace {

using namespace hostdisks;
using namespace hostdisks::testing;

board::Bytes miniport(std::uint32_t function, std::uint32_t length) {
    return board::miniportRequestBytes(function, 0, length);
}

void ArrayStatusFromSysfs(benchmark::State& state) {
    SysfsTree tree;
    tree.addMirrorDisks();
    tree.setArray("md0", {.members = {{"sda1", "in_sync", "0"}, {"sdb1", "in_sync", "1"}}});
    DisksConfig config;
    config.roots = tree.roots();
    HostDisks disks(config, std::make_shared<FakeTransport>());
    const board::Bytes in = miniport(0x03, 84);
    for (auto _ : state)
        benchmark::DoNotOptimize(disks.controllerRequest(IOCTL_SCSI_MINIPORT, in, 112));
}
BENCHMARK(ArrayStatusFromSysfs)->MeasureProcessCPUTime()->UseRealTime();

void SmartReadThroughTheSeam(benchmark::State& state) {
    SysfsTree tree;
    tree.addSataDisk("sda", 0);
    DisksConfig config;
    config.roots = tree.roots();
    HostDisks disks(config, std::make_shared<FakeTransport>());
    board::Bytes in(32, 0);
    in[0] = 0x00;
    in[1] = 0x02;  // cBufferSize 512
    in[4] = 0xD0;
    in[5] = 1;
    in[6] = 1;
    in[7] = 0x4F;
    in[8] = 0xC2;
    in[9] = 0xA0;
    in[10] = 0xB0;
    for (auto _ : state)
        benchmark::DoNotOptimize(disks.driveRequest(0, SMART_RCV_DRIVE_DATA, in, 528));
}
BENCHMARK(SmartReadThroughTheSeam)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
