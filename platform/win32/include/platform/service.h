// The service manager's side of a program (systemd's notification protocol): start-up done, still
// alive, stopping. Each call does nothing when the program was not started by a manager that
// listens ($NOTIFY_SOCKET unset), so programs call them unconditionally.
#pragma once

#include "platform/api.h"

#include <string>

namespace platform::service {

// READY=1: the program has done its start-up checks and serves.
PLATFORM_API void ready();
// WATCHDOG=1, only when the manager watches this process ($WATCHDOG_USEC for this pid).
PLATFORM_API void alive();
// STOPPING=1, once: the program has begun to end.
PLATFORM_API void stopping();
// STATUS=<text>: one line for `systemctl status`.
PLATFORM_API void status(const std::string& text);

} // namespace platform::service
