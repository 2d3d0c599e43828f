/*
 * Holds one watchdog device open from the first successful arm until stop, with every device call
 * going through HostDevices. The descriptor is the main state: while it is negative, arming opens
 * the device first. After that, a changed number of seconds sets the timeout and an unchanged one
 * sends a keep-alive. A failed timeout or keep-alive leaves the device open, so the next arm tries
 * again. The destructor stops the watchdog, so destroying the object also attempts the magic
 * close.
 */
#include "watchdog.h"

#include "sysfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/watchdog.h>

namespace hwhost {

namespace fs = std::filesystem;

// Only builds paths; nothing is opened, so construction arms nothing. The paths use name_ because
// the parameter has been moved from, which relies on name_ being declared before them.
HostWatchdog::HostWatchdog(HostDevices& devices, std::string name, const fs::path& dev, const fs::path& sysfs,
                           const fs::path& proc, Log log)
    : devices_(devices), name_(std::move(name)), device_(dev / name_), attributes_(sysfs / "class/watchdog" / name_),
      proc_(proc), log_(std::move(log)) {}

HostWatchdog::~HostWatchdog() { stop(); }

bool HostWatchdog::lastResetByWatchdog() const {
    auto text = readAttribute(attributes_ / "bootstatus");
    auto v = text ? parseInteger(*text) : std::nullopt;
    // bootstatus is a set of flags, so one bit is tested. A missing or non-numeric attribute
    // counts as false.
    return v && (*v & WDIOF_CARDRESET);
}

std::uint32_t HostWatchdog::arm(int seconds, int& applied) {
    if (fd_ < 0) {
        if (readAttribute(attributes_ / "nowayout").value_or("0") == "1")
            log_(name_ + " has nowayout: once armed it cannot be stopped, and ending the monitor resets the machine");
        int fd = devices_.open(device_.string(), O_WRONLY | O_CLOEXEC);
        // Failures arrive as negative errno values. A busy device is logged once, and the flag is
        // cleared only by a successful open, so repeated arming does not fill the log.
        if (fd == -EBUSY) {
            if (!busyReported_) {
                std::string who = holder();
                log_(device_.string() + " is held by " + (who.empty() ? "another program" : who) +
                     "; leaving it to it. To let the monitor keep the watchdog, set RuntimeWatchdogSec=0 in "
                     "/etc/systemd/system.conf or stop the watchdog daemon");
                busyReported_ = true;
            }
            return kErrorSharingViolation;
        }
        if (fd < 0) {
            log_(device_.string() + ": cannot be opened: " + std::strerror(-fd));
            return kErrorIoDevice;
        }
        fd_ = fd;
        // A newly opened device has not been given a timeout, so zero sends any non-zero request
        // to the timeout branch.
        asked_ = 0;
        busyReported_ = false;
    }
    if (seconds != asked_) {
        int timeout = seconds;
        // The driver writes the timeout it chose back into the variable.
        if (int e = devices_.ioctl(fd_, WDIOC_SETTIMEOUT, &timeout); e < 0) {
            log_(device_.string() + ": the timeout of " + std::to_string(seconds) + " s was refused: " + std::strerror(-e));
            return kErrorIoDevice;
        }
        if (timeout != seconds)
            log_(device_.string() + " took a timeout of " + std::to_string(timeout) + " s for the " +
                 std::to_string(seconds) + " s asked");
        // Keeps the requested value, not the one taken. If 30 is asked and the device takes 32,
        // the next arm(30) is a keep-alive and still reports 32.
        asked_ = seconds;
        applied_ = timeout;
    } else if (int e = devices_.ioctl(fd_, WDIOC_KEEPALIVE, nullptr); e < 0) {
        log_(device_.string() + ": keep-alive failed: " + std::strerror(-e));
        return kErrorIoDevice;
    }
    applied = applied_;
    return 0;
}

std::uint32_t HostWatchdog::stop() {
    if (fd_ < 0) return 0;
    // The character must be written before the close, which the kernel otherwise treats as a crash
    // of the holder. The state is reset even when the write fails, so a second stop does nothing
    // and returns 0.
    long n = devices_.write(fd_, "V", 1);
    devices_.close(fd_);
    fd_ = -1;
    asked_ = 0;
    if (n != 1) {
        log_(device_.string() + ": the magic close failed; the watchdog may still reset the machine");
        return kErrorIoDevice;
    }
    return 0;
}

// The program that has the device open, from /proc/<pid>/fd, as "systemd (pid 1)".
std::string HostWatchdog::holder() const {
    // The error codes turn a folder that cannot be opened, or a process that has just ended, into
    // a skipped entry. If nothing is found, the caller writes "another program".
    std::error_code ec;
    for (const auto& p : fs::directory_iterator(proc_, ec)) {
        std::string pid = p.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec2;
        for (const auto& f : fs::directory_iterator(p.path() / "fd", ec2)) {
            std::error_code ec3;
            fs::path target = fs::read_symlink(f.path(), ec3);
            // The kernel names the node by its path on the host, whatever root the owner reads.
            if (!ec3 && (target == device_ || target == fs::path("/dev") / name_)) {
                std::string comm = readAttribute(p.path() / "comm").value_or("?");
                return comm + " (pid " + pid + ")";
            }
        }
    }
    return {};
}

} // namespace hwhost
