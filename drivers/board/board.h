// The state of the simulated board: everything a scenario file holds. Plain data; the rules that
// move it (latching, the watchdog, the buzzer) live in Model.
#pragma once

#include "units.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

// Raw counts as the monitoring driver keeps them. Voltages 0..255 with (upper, lower) limits,
// fans 0..65535 with the count of the lowest allowed speed, temperatures -128..127 with an upper limit.
// A limit of 0 is no limit.
struct Sensor {
    int raw = 0;
    int upper = 0;
    int lower = 0;
    bool monitored = true;
    bool readable = true;  // false while a host channel cannot be read: nothing to compare
};

// Inputs are active-high; an input latches (and raises its event) when it goes active while unmasked.
struct DigitalInput {
    bool level = false;
    bool mask = true;     // 1: the driver does not watch the input
    bool latched = false;
};

struct Watchdog {
    int count = 0;              // the count last written, in seconds
    bool running = false;
    std::int64_t deadline = 0;  // simulator time of expiry while running
    int remaining = 0;          // seconds left, kept while stopped
    bool timeout = false;       // the timeout latch
    std::array<bool, 4> doutMask{true, true, true, true};  // 0: expiry switches the output on
    bool resetMask = true;      // 0: expiry resets the machine
};

struct Buzzer {
    bool sounding = false;
    int frequency = 0;
    int duration = 0;
    std::int64_t until = 0;
};

struct MirrorDisk {
    int type = 0;   // 0 disk, 1 CD-ROM, 254 unknown, 255 none
    int state = 0;  // for a disk: 0 good, 1 no device, 2 broken
};

struct Mirror {
    bool present = true;
    int port = 2;                      // the SCSI port number the controller answers on
    std::vector<int> otherPorts{0, 1}; // ports that open but are no mirror controller
    int status = 0;                    // 0 good, 1 no device, 2 not configured, 3 rebuilding, 4 reduced, 5 dead
    int rebuildPermille = 0;           // how far a rebuild is, in tenths of a percent (0..1000)
    int active = 0;                    // 0 master, 1 slave
    std::array<MirrorDisk, 2> disks{};
    bool accessed = false;             // disk access since the last access query
};

struct Attribute {
    int id = 0;
    int flags = 0;
    int value = 100;
    int worst = 100;
    std::uint64_t raw = 0;  // 48 bits
    int reserved = 0;
    int threshold = 0;
};

enum class SmartStatus { Auto, Healthy, Exceeded };

struct Disk {
    bool present = true;
    std::string model;
    std::string serial;
    std::string firmware;
    int cylinders = 16383;
    int heads = 16;
    int sectorsPerTrack = 63;
    std::uint32_t totalSectors = 0;
    int udmaMode = 5;          // the selected Ultra DMA mode, -1 for none
    bool smartSupported = true;  // IDENTIFY lists the SMART feature set
    bool smartEnabled = true;
    SmartStatus status = SmartStatus::Auto;
    bool standby = false;
    std::vector<Attribute> attributes;  // at most 30, in page order
};

enum class FaultKind { Busy, Fail };

// The next `count` requests matching device (and code, when given) get an error instead of an answer.
struct Fault {
    std::string device;                 // device name without "\\.\", "*" for every device
    std::optional<std::uint32_t> code;
    FaultKind kind = FaultKind::Busy;
    std::uint32_t error = 0;            // the error of a failure
    int count = 1;
};

struct Board {
    bool driverPresent = true;
    std::array<int, 3> version{1, 2, 0};
    std::array<Sensor, kSensorCount> sensors{};
    std::array<DigitalInput, 5> inputs{};
    std::array<bool, 4> outputs{};
    bool rasLed = false;
    bool ideError = false;
    bool resetMask = true;     // 1: the remote-reset input is ignored
    bool remoteReset = false;  // level of the remote-reset input
    Watchdog watchdog;
    Buzzer buzzer;
    std::uint32_t events = 0;  // bit n: event of item n latched (items 0..15)
    Mirror mirror;
    std::array<Disk, 2> disks{};
    std::vector<Fault> faults;
    int machineResets = 0;
};

// A healthy board: readings near nominal, limits at about +-10 %, a good mirror of two healthy disks.
Board defaultBoard();

// The 30-entry attribute set of a healthy disk.
std::vector<Attribute> healthyAttributes(int powerOnHours, int powerCycles);

} // namespace board
