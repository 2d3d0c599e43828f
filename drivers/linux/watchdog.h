// The host's watchdog device. Opening it arms it, so it is opened only when the system arms the
// watchdog; each refresh is a keep-alive; stopping writes the magic close character so that
// ending the monitor does not reset the machine. Another holder (systemd's RuntimeWatchdogSec,
// the watchdog daemon) is named and left alone.
#pragma once

#include "host_devices.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hwhost {

// A watchdog device as sysfs shows it. Its number follows the order in which drivers load, which
// can change between boots; its driver and parent device do not.
struct WatchdogDevice {
    std::string name;     // "watchdog0"
    std::string driver;   // "iTCO_wdt"; empty without a device link (i6300esb registers none)
    std::string device;   // "platform/iTCO_wdt.1.auto"
    std::string identity; // what the driver calls it: "iTCO_wdt", "i6300ESB timer"
};
std::vector<WatchdogDevice> scanWatchdogs(const std::filesystem::path& sysfs);
// How a mapping names it: the driver, with "@device" where another watchdog has the same driver;
// one without a device link by its identity.
std::string watchdogIdentity(const WatchdogDevice& w, const std::vector<WatchdogDevice>& all);

class HostWatchdog {
public:
    using Log = std::function<void(const std::string&)>;
    // `name` is as watchdogIdentity gives it ("iTCO_wdt", "i6300ESB timer") or a device ("watchdog0"):
    // the device <dev>/watchdogN, its attributes <sysfs>/class/watchdog/watchdogN.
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
    // "watchdog1 (iTCO_wdt)", or what stood in the way of finding it.
    std::string where() const;
    bool found() const { return !name_.empty(); }

private:
    std::string holder() const;
    bool find();
    // Says once when an armed watchdog goes unrefreshed for half its timeout: the machine resets
    // soon, and nothing else would say why.
    void watch();
    // Armed and its silence not yet said (under mutex_).
    bool watching() const { return fd_ >= 0 && applied_ > 0 && !silenceReported_; }

    HostDevices& devices_;
    std::string wanted_;
    std::filesystem::path dev_, sysfs_;
    std::string name_;
    std::string where_;
    std::filesystem::path device_;
    std::filesystem::path attributes_;
    std::filesystem::path proc_;
    Log log_;
    int fd_ = -1;
    int asked_ = 0;
    int applied_ = 0;
    bool busyReported_ = false;
    mutable std::mutex mutex_; // the watcher's view: fd_, applied_, refreshedAt_
    std::condition_variable wake_;
    std::int64_t refreshedAt_ = 0;
    bool silenceReported_ = false;
    bool quit_ = false;
    std::thread watcher_;
};

// Win32 results of the owner that the platform header does not name.
inline constexpr std::uint32_t kErrorSharingViolation = 32;  // the device is held by another program
inline constexpr std::uint32_t kErrorIoDevice = 1117;        // the device or channel failed

} // namespace hwhost
