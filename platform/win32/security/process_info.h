// Helpers shared by the security, power, process-list and event-log services.
#pragma once

#include "platform/handles.h"
#include "win32/base.h"

#include <string>
#include <sys/types.h>

namespace platform {

// A process opened with OpenProcess (or the current process).
class ProcessObject final : public KernelObject {
public:
    ProcessObject(pid_t pid, DWORD access) : pid(pid), access(access) {}
    HandleKind kind() const override { return HandleKind::Process; }
    pid_t pid;
    DWORD access;
};

namespace detail {

// False, with ERROR_CALL_NOT_IMPLEMENTED set, on a machine of the 95 family, which has no tokens.
bool securityAvailable();
// True for the machine's platform family 1 (the 95 family); false when unreadable.
bool family95();
// True when the handle names this process; otherwise sets ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED.
bool isCurrentProcess(HANDLE process);
// The local computer's name, with or without a leading "\\".
bool isLocalComputer(const std::string& name);
std::string computerName();
// The running program's file name (no folder).
std::string programName();
// The platform clock's local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string localTimeText();

} // namespace detail
} // namespace platform
