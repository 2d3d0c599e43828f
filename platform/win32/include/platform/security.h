// The platform's own view of the security and power service: the privileges of this process,
// and the power and tone requests that the machine has recorded.
//
// Which privileges a process token holds is a setting of the machine: machine.conf key
// "security.privileges" = "administrator" (the default), "all", or a comma-separated list of
// privilege names. A privilege that is not held cannot be enabled (AdjustTokenPrivileges succeeds
// with ERROR_NOT_ALL_ASSIGNED). The token of a new process has SeChangeNotifyPrivilege,
// SeImpersonatePrivilege and SeCreateGlobalPrivilege enabled, as the platform starts it.
#pragma once

#include "platform/api.h"
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Every privilege name LookupPrivilegeValueA knows, in the order of their identifiers.
PLATFORM_API std::vector<std::string> privilegeNames();
// The privilege's identifier (the low part of its LUID), or none for an unknown name (letter case ignored).
PLATFORM_API std::optional<DWORD> privilegeValue(const std::string& name);

// The privileges currently enabled in this process's token, sorted by name.
PLATFORM_API std::vector<std::string> enabledPrivileges();
PLATFORM_API bool privilegeEnabled(const std::string& name);

// One entry of AdjustTokenPrivileges as the process asked it (whether or not it was held).
struct PrivilegeRequest {
    std::string name;   // "" for an unknown identifier
    DWORD luid = 0;
    DWORD attributes = 0;
    bool assigned = false; // the token held the privilege, so the change took effect
};
PLATFORM_API std::vector<PrivilegeRequest> privilegeRequests();
// Back to a fresh token of the machine in force and an empty request history (tests).
PLATFORM_API void resetPrivileges();

// A power request that ExitWindowsEx accepted, or a tone that Beep sounded, as recorded in the
// machine's journals power.jsonl and tones.jsonl (one JSON object per line, several processes may append;
// each rotated to "<name>.1" at machine.conf journal.max_size, and read with it).
struct PowerRecord {
    std::string time;     // local time of the platform clock, "YYYY-MM-DD HH:MM:SS.mmm"
    long long tick = 0;   // the platform clock's milliseconds
    int pid = 0;
    std::string program;  // the calling program's file name
    std::string action;   // "logoff", "shutdown", "reboot", "poweroff"
    bool force = false;
    UINT flags = 0;
    DWORD reason = 0;
    bool host = false;    // the host itself was asked to act (machine.conf power.host = 1)
};
struct ToneRecord {
    std::string time;
    long long tick = 0;
    int pid = 0;
    std::string program;
    DWORD frequency = 0;
    DWORD duration = 0;
};
PLATFORM_API std::vector<PowerRecord> powerRecords();
PLATFORM_API std::vector<ToneRecord> toneRecords();
inline std::filesystem::path powerJournalName() { return "power.jsonl"; }
inline std::filesystem::path toneJournalName() { return "tones.jsonl"; }

} // namespace platform
