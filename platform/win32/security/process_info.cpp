/*
 * Answers what the other services ask about the running process and the machine it is set to be.
 * securityAvailable builds on family95 and turns its answer into a Win32 error; like
 * isCurrentProcess, it sets the last error only when it returns false. The names come from the
 * operating system, with a fallback where it gives none, and the time comes from the platform
 * clock.
 */
#include "process_info.h"

#include "platform/clock.h"
#include "platform/machine.h"

#include <windows.h>

#include <cstdio>
#include <strings.h>
#include <unistd.h>

namespace platform::detail {

bool family95() {
    try {
        return machineSettings().os().platformId == VER_PLATFORM_WIN32_WINDOWS;
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        // Unreadable settings count as the NT family, so tokens stay available.
        return false;
    }
}

bool securityAvailable() {
    if (!family95()) return true;
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

bool isCurrentProcess(HANDLE process) {
    // The pseudo-handle is not in the handle table and must be matched first.
    if (process == GetCurrentProcess()) return true;
    auto object = lookupHandleAs<ProcessObject>(process, HandleKind::Process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Only this process's own token is kept here; another process's is out of reach.
    if (object->pid != ::getpid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::string computerName() {
    char host[256] = {};
    // One byte less than the zeroed buffer, so a truncated name still ends in a null.
    if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

bool isLocalComputer(const std::string& name) {
    std::string n = name.rfind("\\\\", 0) == 0 ? name.substr(2) : name;
    std::string host = computerName();
    return strcasecmp(n.c_str(), host.c_str()) == 0 || strcasecmp(n.c_str(), "localhost") == 0 || n == ".";
}

std::string programName() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    // readlink adds no terminator, so the length has to be passed.
    std::string p(path, static_cast<std::size_t>(n));
    // Without a slash npos + 1 is 0, which keeps the whole string.
    return p.substr(p.find_last_of('/') + 1);
}

std::string localTimeText() {
    LocalTime t = clock().localTime();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

} // namespace platform::detail
