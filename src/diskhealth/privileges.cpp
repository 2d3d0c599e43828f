/*
 * Asks for a fixed list of privileges in the token of the running process, one request per name,
 * so that a name the system refuses does not hold back the others.
 */
#include "privileges.h"

#include <windows.h>

namespace diskhealth {

namespace {

constexpr const char* kPrivileges[] = {
    "SeAssignPrimaryTokenPrivilege", "SeAuditPrivilege",         "SeBackupPrivilege",
    "SeChangeNotifyPrivilege",       "SeCreatePagefilePrivilege", "SeCreatePermanentPrivilege",
    "SeCreateTokenPrivilege",        "SeDebugPrivilege",         "SeIncreaseBasePriorityPrivilege",
    "SeIncreaseQuotaPrivilege",      "SeLoadDriverPrivilege",    "SeLockMemoryPrivilege",
    "SeMachineAccountPrivilege",     "SeProfileSingleProcessPrivilege", "SeRemoteShutdownPrivilege",
    "SeRestorePrivilege",            "SeSecurityPrivilege",      "SeShutdownPrivilege",
    "SeSystemEnvironmentPrivilege",  "SeSystemProfilePrivilege", "SeSystemtimePrivilege",
    "SeTakeOwnershipPrivilege",      "SeTcbPrivilege",           "SeUnsolicitedInputPrivilege",
};

void EnablePrivilege(const char* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    // The structure has room for a single entry, which is why each name gets a call of its own.
    TOKEN_PRIVILEGES wanted{};
    if (LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) {
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        TOKEN_PRIVILEGES previous{};
        DWORD previousSize = 0;
        // Can only enable what the token already holds; the call may succeed without having
        // enabled the privilege, and its result is not used.
        AdjustTokenPrivileges(token, FALSE, &wanted, sizeof previous, &previous, &previousSize);
    }
    CloseHandle(token);
}

} // namespace

void EnablePrivileges() {
    for (const char* name : kPrivileges) EnablePrivilege(name);
}

} // namespace diskhealth
