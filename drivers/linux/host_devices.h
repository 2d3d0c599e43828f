// The one seam between the owner and the host's device nodes: every open, ioctl and write of the
// watchdog and the PC speaker, and every GPIO line. The system's implementation calls the kernel
// (and libgpiod); tests and fixture runs put a recording one in its place, so that no test ever
// opens a real device.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hwhost {

// A GPIO line requested by the owner, held until it is destroyed (a released line reverts).
class GpioLine {
public:
    virtual ~GpioLine() = default;
    // 0 or 1 (after active-low), or -errno.
    virtual int get() = 0;
    // 0 or -errno.
    virtual int set(bool level) = 0;
};

struct GpioRequest {
    std::string chip;     // the chip's label ("gpio-mockup-A", "INT3450:00"), or its name "gpiochip0"
    std::string line;     // the line's name, or its offset as decimal text
    bool output = false;
    bool activeLow = false;
    bool initial = false; // an output's level when requested
};

// A GPIO chip as its character device describes it; finding it requests no line.
struct GpioChipInfo {
    struct Line {
        std::string name;     // empty where nobody named it
        bool used = false;    // requested by a program or held by a driver
        std::string consumer; // who, when it says
    };
    std::string name;        // "gpiochip0"
    std::string label;       // "gpio-sim.0-node0", "INT3450:00"
    std::vector<Line> lines; // by offset
};

class HostDevices {
public:
    virtual ~HostDevices() = default;
    // POSIX semantics: a descriptor or -errno.
    virtual int open(const std::string& path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual long write(int fd, const void* data, std::size_t size) = 0;
    virtual void close(int fd) = 0;
    // A line held for the owner's life, or null with a message for people.
    virtual std::unique_ptr<GpioLine> requestLine(const GpioRequest& request, std::string& error) = 0;
    // Every GPIO chip, in number order, read from the character devices without requesting a line.
    virtual std::vector<GpioChipInfo> gpioChips() = 0;
};

// The host's kernel: device nodes through POSIX, GPIO through libgpiod (chips under `devRoot`).
std::unique_ptr<HostDevices> systemDevices(const std::string& devRoot);

// A stand-in that opens nothing: every call is written as one line to `dir`/calls.log, GPIO line
// levels live in `dir`/gpio/<chip>/<line> (a test writes an input's file, reads an output's), the
// GPIO chips are those `dir`/gpio-chips describes, and the watchdog takes whatever timeout it is
// given. gpio-chips has a line `chip NAME LABEL LINES` per chip, then `line OFFSET NAME [CONSUMER]`
// for each line that has a name or is in use (NAME "" for none).
std::unique_ptr<HostDevices> recordingDevices(const std::string& dir);

} // namespace hwhost
