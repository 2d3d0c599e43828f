/*
 * Finds the host's watchdog in sysfs, arms and refreshes it, and warns in the log when refreshes
 * stop coming. find() resolves the configured name to a device; arm() opens it on the first call,
 * sets the timeout, and afterwards sends keep-alives; stop() disarms and closes it. The first
 * successful arm() also starts a thread running watch(), which shares the descriptor, the timeout
 * and the time of the last refresh with arm() and stop() under mutex_. The log callback runs with
 * that mutex held, so it must not call arm() or stop().
 */
#include "watchdog.h"

#include "sysfs.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/watchdog.h>

namespace hwhost {

namespace fs = std::filesystem;

// The longest the watcher sleeps while the watchdog is armed and its silence not yet said: the
// half timeout it waits for is on the platform's clock, which may move without waking anyone.
constexpr std::int64_t kWatchEveryMs = 1000;

std::vector<WatchdogDevice> scanWatchdogs(const fs::path& sysfs) {
    std::vector<WatchdogDevice> all;
    std::error_code ec;
    // With the error code, a host without this folder gives an empty loop and so an empty list,
    // not an exception.
    for (const auto& e : fs::directory_iterator(sysfs / "class/watchdog", ec)) {
        WatchdogDevice w;
        w.name = e.path().filename().string();
        if (w.name.rfind("watchdog", 0) != 0) continue;
        w.driver = linkName(e.path() / "device/driver");
        w.identity = readAttribute(e.path() / "identity").value_or("");
        std::string sub = linkName(e.path() / "device/subsystem"), dev = linkName(e.path() / "device");
        if (!dev.empty()) w.device = (sub.empty() ? "" : sub + "/") + dev;
        all.push_back(std::move(w));
    }
    // watchdog2 before watchdog10.
    std::sort(all.begin(), all.end(), [](const WatchdogDevice& a, const WatchdogDevice& b) {
        // Comparing the length before the text puts the numbers in order: watchdog2 has 9
        // characters and watchdog10 has 10.
        return std::pair{a.name.size(), a.name} < std::pair{b.name.size(), b.name};
    });
    return all;
}

// The identity text counts only for a device without a driver link; one with a driver answers to
// its number, its driver, or the full form such as "iTCO_wdt@platform/iTCO_wdt.1.auto".
bool answersTo(const WatchdogDevice& w, const std::string& name) {
    if (w.name == name) return true;
    if (w.driver.empty()) return !w.identity.empty() && w.identity == name;
    return w.driver == name || w.driver + "@" + w.device == name;
}

std::string watchdogIdentity(const WatchdogDevice& w, const std::vector<WatchdogDevice>& all) {
    if (w.driver.empty()) return w.identity.empty() ? w.name : w.identity;
    auto same =
        std::count_if(all.begin(), all.end(), [&](const WatchdogDevice& o) { return o.driver == w.driver; });
    // The count includes w itself, so more than one means that the bare driver name would be
    // ambiguous. Either form is one that answersTo() accepts for this device.
    return same > 1 ? w.driver + "@" + w.device : w.driver;
}

HostWatchdog::HostWatchdog(HostDevices& devices, std::string name, const fs::path& dev, const fs::path& sysfs,
                           const fs::path& proc, Log log)
    : devices_(devices), wanted_(std::move(name)), dev_(dev), sysfs_(sysfs), proc_(proc),
      log_(std::move(log)) {
    // Resolved already here, without opening anything, so that where() and lastResetByWatchdog()
    // have an answer before the watchdog is armed.
    find();
}

HostWatchdog::~HostWatchdog() {
    // stop() takes mutex_ itself, so it has to run before the block below locks it.
    stop();
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the watcher cannot test quit_, miss the notification and
        // then sleep for good.
        quit_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

// By identity, or by number as older mappings have it; found again whenever it is not open.
bool HostWatchdog::find() {
    std::vector<WatchdogDevice> all = scanWatchdogs(sysfs_);
    std::vector<const WatchdogDevice*> hits;
    for (const auto& w : all)
        if (answersTo(w, wanted_)) hits.push_back(&w);
    std::string problem;
    if (hits.empty())
        problem = "no watchdog " + wanted_ + " on this host";
    else if (hits.size() > 1) {
        problem = "several watchdogs are driven by " + wanted_ + " (";
        for (std::size_t i = 0; i < hits.size(); ++i)
            problem += (i ? ", " : "") + hits[i]->device;
        problem += "): name one as " + wanted_ + "@DEVICE";
    }
    if (!problem.empty()) {
        // where_ still holds the last problem, so repeated arm() calls log the same one only once.
        // An empty name_ makes found() false.
        if (where_ != problem) log_("watchdog: " + problem);
        where_ = problem;
        name_.clear();
        return false;
    }
    name_ = hits[0]->name;
    where_ = name_ + " (" + watchdogIdentity(*hits[0], all) + ")";
    device_ = dev_ / name_;
    attributes_ = sysfs_ / "class/watchdog" / name_;
    return true;
}

std::string HostWatchdog::where() const {
    return where_;
}

void HostWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // Disarmed, or its silence said: nothing to look at until arm() comes.
        if (!watching()) {
            // The loop tests the state again after each wake-up, so a spurious one does no harm.
            wake_.wait(lock);
            continue;
        }
        const std::int64_t silent = platform::clock().now() - refreshedAt_;
        // Seconds times 500 is half the timeout in milliseconds: with 60 s the warning comes after
        // 30000 ms and says that 30 s are left.
        const std::int64_t half = std::int64_t{applied_} * 500;
        if (silent < half) {
            wake_.wait_for(lock, std::chrono::milliseconds(std::min(half - silent, kWatchEveryMs)));
            continue;
        }
        // Makes watching() false, so the warning is given once and the thread sleeps until arm()
        // clears the flag.
        silenceReported_ = true;
        // Held at zero, since the clock may have moved past the whole timeout between two looks.
        const std::int64_t left = std::max<std::int64_t>(std::int64_t{applied_} * 1000 - silent, 0);
        log_(where_ + " is armed but has not been refreshed for " + std::to_string(silent / 1000) +
             " s: the machine resets in " + std::to_string(left / 1000) +
             " s unless the monitor refreshes it (is it still running?)");
    }
}

bool HostWatchdog::lastResetByWatchdog() const {
    auto text = readAttribute(attributes_ / "bootstatus");
    auto v = text ? parseInteger(*text) : std::nullopt;
    // bootstatus is a set of bits, of which only the card-reset one counts here. An unreadable or
    // non-numeric file gives false.
    return v && (*v & WDIOF_CARDRESET);
}

std::uint32_t HostWatchdog::arm(int seconds, int& applied) {
    std::lock_guard lock(mutex_);
    // Taken before anything changes: it tells at the end whether the watcher was sleeping without
    // a time limit and needs waking.
    const bool wasWatching = watching();
    if (fd_ < 0) {
        if (!find()) return kErrorIoDevice;
        if (readAttribute(attributes_ / "nowayout").value_or("0") == "1")
            log_(name_ + " has nowayout: once armed it cannot be stopped, and ending the monitor resets the machine");
        int fd = devices_.open(device_.string(), O_WRONLY | O_CLOEXEC);
        // devices_ returns failures as negative errno values. A busy device is reported once until
        // an open succeeds, however often arm() is tried.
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
        // Forces the timeout to be set on the newly opened device, even if the same number of
        // seconds was asked before stop().
        asked_ = 0;
        busyReported_ = false;
    }
    if (seconds != asked_) {
        int timeout = seconds;
        // The driver writes the timeout it chose back into the variable. If 10 s are asked and 16
        // s taken, asked_ stays 10 and applied_ becomes 16, so the next arm(10) is a plain
        // keep-alive and does not set the timeout again.
        if (int e = devices_.ioctl(fd_, WDIOC_SETTIMEOUT, &timeout); e < 0) {
            log_(device_.string() + ": the timeout of " + std::to_string(seconds) + " s was refused: " + std::strerror(-e));
            return kErrorIoDevice;
        }
        if (timeout != seconds)
            log_(device_.string() + " took a timeout of " + std::to_string(timeout) + " s for the " +
                 std::to_string(seconds) + " s asked");
        asked_ = seconds;
        applied_ = timeout;
    } else if (int e = devices_.ioctl(fd_, WDIOC_KEEPALIVE, nullptr); e < 0) {
        log_(device_.string() + ": keep-alive failed: " + std::strerror(-e));
        return kErrorIoDevice;
    }
    applied = applied_;
    refreshedAt_ = platform::clock().now();
    if (silenceReported_) log_(where_ + " is refreshed again");
    silenceReported_ = false;
    // The thread starts with the first success and lives until the destructor. A watcher already
    // on its timed wait needs no notification, as it reads refreshedAt_ afresh at its next look.
    if (!watcher_.joinable())
        watcher_ = std::thread([this] { watch(); });
    else if (!wasWatching)
        wake_.notify_all();
    return 0;
}

std::uint32_t HostWatchdog::stop() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return 0;
    // "V" is the magic close character: closing without it leaves the watchdog running. The
    // descriptor is given up even when the write fails, and the error is returned afterwards.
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
    std::error_code ec;
    for (const auto& p : fs::directory_iterator(proc_, ec)) {
        std::string pid = p.path().filename().string();
        // Only folders named entirely in digits are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec2;
        // A process whose descriptors may not be read gives an empty loop, and the search goes on
        // with the next one. When nobody is found the result is empty, and arm() speaks of
        // "another program".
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
