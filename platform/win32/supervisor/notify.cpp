// The notification protocol through libsystemd's sd_notify: the protocol's details (abstract
// socket names, credentials) stay the library's business.
#include "platform/service.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <cstdint>

namespace platform::service {
namespace {

// The environment of the process does not change under it: ask once whether pings are wanted.
bool watched() {
    static const bool yes = [] {
        std::uint64_t usec = 0;
        return sd_watchdog_enabled(0, &usec) > 0;
    }();
    return yes;
}

std::atomic<bool> g_stopping{false};

} // namespace

void ready() { sd_notify(0, "READY=1"); }

void alive() {
    if (watched()) sd_notify(0, "WATCHDOG=1");
}

void stopping() {
    if (!g_stopping.exchange(true)) sd_notify(0, "STOPPING=1");
}

void status(const std::string& text) { sd_notify(0, ("STATUS=" + text).c_str()); }

} // namespace platform::service
