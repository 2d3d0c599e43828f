// The privilege seam: the system's AdjustTokenPrivileges calls reach the platform and are recorded;
// what the token holds is read from the platform's token itself.
#include "imports.h"

#include "platform/security.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

using AdjustFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);

// The mutex guards requests; initial and adjust are set at installation and only read afterwards.
struct Seam {
    std::mutex mutex;
    std::vector<PrivilegeRequest> requests;
    std::vector<BYTE> initial; // the token's privileges as the process started, for resetPrivileges
    AdjustFn adjust = nullptr;
};

Seam& seam() {
    static Seam* s = new Seam;
    return *s;
}

// Returns a TOKEN_PRIVILEGES as raw bytes because its length varies. Any failure gives an empty
// buffer, which callers must check before casting.
std::vector<BYTE> tokenPrivileges() {
    HANDLE token = nullptr;
    std::vector<BYTE> buffer;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    // This call is expected to fail; it is made for the size it reports.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    buffer.resize(size);
    if (!size || !GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

std::string nameOf(LUID luid) {
    char name[64];
    DWORD size = sizeof name;
    return LookupPrivilegeNameA(nullptr, &luid, name, &size) ? std::string(name, size) : std::string();
}

// Reads the token afresh on each call. A privilege the token does not hold counts as not enabled.
bool enabledNow(LUID luid) {
    std::vector<BYTE> buffer = tokenPrivileges();
    if (buffer.empty()) return false;
    auto* p = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < p->PrivilegeCount; ++i)
        if (p->Privileges[i].Luid.LowPart == luid.LowPart && p->Privileges[i].Luid.HighPart == luid.HighPart)
            return (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    return false;
}

BOOL WINAPI SeamAdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD size,
                                      PTOKEN_PRIVILEGES previous, PDWORD returned) {
    BOOL ok = seam().adjust(token, disableAll, state, size, previous, returned);
    // Kept at once, since the lookups below may overwrite it. Callers need it: the platform
    // returns TRUE even when it could not assign every privilege, and tells so only through the
    // last error.
    DWORD error = GetLastError();
    if (!disableAll && state) {
        std::lock_guard lock(seam().mutex);
        for (DWORD i = 0; i < state->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& e = state->Privileges[i];
            bool wanted = (e.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            // The last field compares the request with the token's state after the call. Enabling
            // a privilege that is not held gives ok but enabledNow() false, so it is recorded as
            // false; disabling it is recorded as true.
            seam().requests.push_back({nameOf(e.Luid), e.Luid.LowPart, e.Attributes, ok && enabledNow(e.Luid) == wanted});
        }
    }
    SetLastError(error);
    return ok;
}

} // namespace

std::vector<std::string> enabledPrivileges() {
    std::vector<std::string> names;
    std::vector<BYTE> buffer = tokenPrivileges();
    if (buffer.empty()) return names;
    auto* p = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < p->PrivilegeCount; ++i)
        if (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) names.push_back(nameOf(p->Privileges[i].Luid));
    // Sorted so that the result does not depend on the token's order.
    std::sort(names.begin(), names.end());
    return names;
}

// An unknown name yields false, like a disabled privilege.
bool privilegeEnabled(const std::string& name) {
    LUID luid{};
    return LookupPrivilegeValueA(nullptr, name.c_str(), &luid) && enabledNow(luid);
}

std::vector<PrivilegeRequest> privilegeRequests() {
    std::lock_guard lock(seam().mutex);
    return seam().requests;
}

// Clears the log first, even if the token then cannot be opened for adjusting.
void resetPrivileges() {
    testing::windows::installSeams();
    std::lock_guard lock(seam().mutex);
    seam().requests.clear();
    HANDLE token = nullptr;
    if (seam().initial.empty() || !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
    // Goes straight to the platform's function: the seam would record the reset as a request and
    // lock the mutex already held here.
    seam().adjust(token, FALSE, reinterpret_cast<PTOKEN_PRIVILEGES>(seam().initial.data()),
                  0, nullptr, nullptr);
    CloseHandle(token);
}

namespace testing::windows {

void installSecuritySeam() {
    // The real function and the starting privileges are stored before the import is redirected, so
    // a redirected call finds adjust set.
    seam().adjust = platformFunction<AdjustFn>("advapi32.dll", "AdjustTokenPrivileges");
    seam().initial = tokenPrivileges();
    redirectImport("AdjustTokenPrivileges", &SeamAdjustTokenPrivileges);
}

} // namespace testing::windows
} // namespace platform
