#include "board.h"

namespace board {
namespace {

int raw(int item, double value) { return fromUnits(item, value).value_or(0); }

Disk healthyDisk(const char* serial, int powerOnHours, int powerCycles) {
    Disk d;
    d.model = "QX-ATA 4020A";
    d.serial = serial;
    d.firmware = "3.06";
    d.totalSectors = 78165360;  // 40 GB
    d.attributes = healthyAttributes(powerOnHours, powerCycles);
    return d;
}

} // namespace

std::vector<Attribute> healthyAttributes(int powerOnHours, int powerCycles) {
    // id, flags, value, worst, raw, reserved, threshold
    return {
        {1, 0x000B, 100, 100, 0, 0, 16},               // raw read error rate
        {3, 0x0007, 104, 101, 1580, 0, 24},            // spin-up time (ms)
        {4, 0x0012, 100, 100, static_cast<std::uint64_t>(powerCycles + 14), 0, 0},  // start/stop count
        {5, 0x0033, 100, 100, 0, 0, 5},                // reallocated sectors
        {7, 0x000B, 100, 100, 0, 0, 67},               // seek error rate
        {8, 0x0005, 100, 100, 0, 0, 20},               // seek time performance
        {9, 0x0012, 99, 99, static_cast<std::uint64_t>(powerOnHours), 0, 0},  // power-on hours
        {10, 0x0013, 100, 100, 0, 0, 60},              // spin retry count
        {12, 0x0032, 100, 100, static_cast<std::uint64_t>(powerCycles), 0, 0},  // power cycles
        {192, 0x0032, 100, 100, 21, 0, 0},             // power-off retracts
        {193, 0x0012, 100, 100, static_cast<std::uint64_t>(powerCycles + 40), 0, 0},  // load cycles
        {194, 0x0002, 166, 142, 36, 0, 0},             // temperature (C)
        {196, 0x0032, 100, 100, 0, 0, 0},              // reallocation events
        {197, 0x0022, 100, 100, 0, 0, 0},              // pending sectors
        {198, 0x0008, 100, 100, 0, 0, 0},              // offline uncorrectable
        {199, 0x000A, 200, 200, 0, 0, 0},              // interface CRC errors
    };
}

namespace {

Board buildDefaultBoard() {
    Board b;
    struct Nominal {
        double reading, upper, lower;  // mV, rpm or C; 0 = no limit
    };
    const Nominal nominal[kSensorCount] = {
        {3300, 3630, 2970},     // +3.3 V
        {5000, 5500, 4500},     // +5 V
        {12000, 13200, 10800},  // +12 V
        {-12000, -10800, -13200},  // -12 V
        {1750, 1900, 1600},     // CPU core
        {1500, 1650, 1350},     // VIT
        {4500, 0, 2000},        // CPU fan
        {2700, 0, 1500},        // power-supply fan
        {38, 55, 0},            // system temperature
        {47, 75, 0},            // CPU temperature
    };
    for (int i = 0; i < kSensorCount; ++i) {
        Sensor& s = b.sensors[static_cast<std::size_t>(i)];
        s.raw = raw(i, nominal[i].reading);
        s.upper = nominal[i].upper != 0 ? raw(i, nominal[i].upper) : 0;
        s.lower = nominal[i].lower != 0 ? raw(i, nominal[i].lower) : 0;
        s.monitored = true;
    }
    b.disks[0] = healthyDisk("QX40A1730551", 2871, 298);
    b.disks[1] = healthyDisk("QX40A1730874", 2869, 297);
    return b;
}

} // namespace

Board defaultBoard() {
    // The reverse conversion searches the counts; once is enough.
    static const Board board = buildDefaultBoard();
    return board;
}

} // namespace board
