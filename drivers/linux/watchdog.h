// The host's watchdog device. Opening it arms it, so it is opened only when the system arms the
// watchdog; each refresh is a keep-alive; stopping writes the magic close character so that
// ending the monitor does not reset the machine. Another holder (systemd's RuntimeWatchdogSec,
// the watchdog daemon) is named and left alone.
#pragma once

#include "host_devices.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace hwhost {

class HostWatchdog {
public:
    using Log = std::function<void(const std::string&)>;
    // `name` is "watchdog0": the device <dev>/watchdog0, its attributes <sysfs>/class/watchdog/watchdog0.
    HostWatchdog(HostDevices& devices, std::string name, const std::filesystem::path& dev,
                 const std::filesystem::path& sysfs, const std::filesystem::path& proc, Log log);
    ~HostWatchdog();
    HostWatchdog(const HostWatchdog&) = delete;
    HostWatchdog& operator=(const HostWatchdog&) = delete;

    // True when the kernel says the last reset came from this watchdog (sysfs bootstatus).
    bool lastResetByWatchdog() const;
    // Arms with `seconds`, or keeps alive when it runs with them. `applied` is the timeout the
    // device really took. Returns a Win32 error.
    std::uint32_t arm(int seconds, int& applied);
    // Disarms (magic close) and closes; a nowayout device keeps counting, which was said when armed.
    std::uint32_t stop();
    bool open() const { return fd_ >= 0; }

private:
    std::string holder() const;

    HostDevices& devices_;
    std::string name_;
    std::filesystem::path device_;
    std::filesystem::path attributes_;
    std::filesystem::path proc_;
    Log log_;
    int fd_ = -1;
    int asked_ = 0;
    int applied_ = 0;
    bool busyReported_ = false;
};

// Win32 results of the owner that the platform header does not name.
inline constexpr std::uint32_t kErrorSharingViolation = 32;  // the device is held by another program
inline constexpr std::uint32_t kErrorIoDevice = 1117;        // the device or channel failed

} // namespace hwhost
