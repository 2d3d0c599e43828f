// Tokens and privileges. A process has one token; its state is kept here, per process, and is
// rebuilt from the machine's settings whenever the process moves to another machine (tests).
#include "platform/guard.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/security.h"
#include "process_info.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <strings.h>

namespace platform {
namespace {

// One row of the table that ties a privilege's name to the low half of its LUID. The high half is
// zero for each row, so a DWORD is enough here and in the keys of Token::held.
struct PrivilegeInfo {
    const char* name;
    DWORD luid;
};

// The identifiers are those the platform assigns to its well-known privileges. The unsolicited
// input privilege shares its historical value with the machine account one there; it gets a
// value of its own here so that the two can be told apart.
constexpr PrivilegeInfo kPrivileges[] = {
    {SE_CREATE_TOKEN_NAME, 2},        {SE_ASSIGNPRIMARYTOKEN_NAME, 3}, {SE_LOCK_MEMORY_NAME, 4},
    {SE_INCREASE_QUOTA_NAME, 5},      {SE_MACHINE_ACCOUNT_NAME, 6},    {SE_TCB_NAME, 7},
    {SE_SECURITY_NAME, 8},            {SE_TAKE_OWNERSHIP_NAME, 9},     {SE_LOAD_DRIVER_NAME, 10},
    {SE_SYSTEM_PROFILE_NAME, 11},     {SE_SYSTEMTIME_NAME, 12},        {SE_PROF_SINGLE_PROCESS_NAME, 13},
    {SE_INC_BASE_PRIORITY_NAME, 14},  {SE_CREATE_PAGEFILE_NAME, 15},   {SE_CREATE_PERMANENT_NAME, 16},
    {SE_BACKUP_NAME, 17},             {SE_RESTORE_NAME, 18},           {SE_SHUTDOWN_NAME, 19},
    {SE_DEBUG_NAME, 20},              {SE_AUDIT_NAME, 21},             {SE_SYSTEM_ENVIRONMENT_NAME, 22},
    {SE_CHANGE_NOTIFY_NAME, 23},      {SE_REMOTE_SHUTDOWN_NAME, 24},   {SE_UNDOCK_NAME, 25},
    {SE_MANAGE_VOLUME_NAME, 28},      {SE_IMPERSONATE_NAME, 29},       {SE_CREATE_GLOBAL_NAME, 30},
    {SE_UNSOLICITED_INPUT_NAME, 0x100},
};

// What an administrator's token holds on the platform; the rest belong to the system account.
constexpr const char* kAdministrator[] = {
    SE_CHANGE_NOTIFY_NAME,     SE_SECURITY_NAME,       SE_BACKUP_NAME,          SE_RESTORE_NAME,
    SE_SYSTEMTIME_NAME,        SE_SHUTDOWN_NAME,       SE_REMOTE_SHUTDOWN_NAME, SE_TAKE_OWNERSHIP_NAME,
    SE_DEBUG_NAME,             SE_SYSTEM_ENVIRONMENT_NAME, SE_SYSTEM_PROFILE_NAME, SE_PROF_SINGLE_PROCESS_NAME,
    SE_INC_BASE_PRIORITY_NAME, SE_LOAD_DRIVER_NAME,    SE_CREATE_PAGEFILE_NAME, SE_INCREASE_QUOTA_NAME,
    SE_UNDOCK_NAME,            SE_MANAGE_VOLUME_NAME,  SE_IMPERSONATE_NAME,     SE_CREATE_GLOBAL_NAME,
};
// Applied only to privileges the token holds: build checks each held name against this list. A
// machine that grants just SeDebugPrivilege therefore starts with nothing enabled.
constexpr const char* kEnabledByDefault[] = {SE_CHANGE_NOTIFY_NAME, SE_IMPERSONATE_NAME, SE_CREATE_GLOBAL_NAME};

// Letter case is ignored, and the result points into the static table, so it stays valid and
// carries the table's own spelling. An unknown or empty name gives null.
const PrivilegeInfo* findByName(const std::string& name) {
    for (const auto& p : kPrivileges)
        if (strcasecmp(p.name, name.c_str()) == 0) return &p;
    return nullptr;
}

const PrivilegeInfo* findByLuid(const LUID& luid) {
    // No known identifier has a high half, so {19, 1} must not pass for the shutdown privilege,
    // {19, 0}.
    if (luid.HighPart != 0) return nullptr;
    for (const auto& p : kPrivileges)
        if (p.luid == luid.LowPart) return &p;
    return nullptr;
}

// The state of a privilege the token holds. One that is not held, or was removed, has no entry in
// the map at all, which is different from an entry with enabled false.
struct Held {
    bool enabled = false;
    bool byDefault = false;
};

// The state behind all token handles of the process. The mutex guards the other fields; take it
// through lockedToken, which also brings them up to date. The requests list grows with each
// completed adjustment that names privileges and is emptied when build runs.
struct Token {
    std::mutex mutex;
    std::filesystem::path machine; // the machine the state was built for
    std::map<DWORD, Held> held;
    std::vector<PrivilegeRequest> requests;
};

Token& token() {
    static Token* t = new Token; // outlives static destructors of other libraries
    return *t;
}

// Turns the setting into table names: "administrator" and "all" are matched exactly, and anything
// else is read as a comma-separated list. An empty setting is an empty list, so the token then
// holds nothing.
std::set<std::string> heldNames(const std::string& setting) {
    std::set<std::string> names;
    if (setting == "administrator") {
        for (const char* n : kAdministrator) names.insert(n);
    } else if (setting == "all") {
        for (const auto& p : kPrivileges) names.insert(p.name);
    } else {
        std::stringstream in(setting);
        std::string item;
        while (std::getline(in, item, ',')) {
            item.erase(0, item.find_first_not_of(" \t"));
            // For an item of blanks only, the line above has already erased everything;
            // find_last_not_of then returns npos, npos + 1 wraps to 0, and erasing from 0 leaves
            // the empty string that the next line skips.
            item.erase(item.find_last_not_of(" \t") + 1);
            if (item.empty()) continue;
            // The table's spelling goes in, not the setting's, because build later compares names
            // exactly. An unknown name is reported and skipped, and the rest of the list still
            // counts.
            if (const PrivilegeInfo* p = findByName(item)) names.insert(p->name);
            else reportMachineError("machine: security.privileges: unknown privilege '" + item + "'");
        }
    }
    return names;
}

// Caller holds t.mutex.
void build(Token& t, const std::filesystem::path& dir) {
    // Stands when the setting is absent and also when reading it throws, so a machine with
    // unreadable settings still gets an administrator's token.
    std::string setting = "administrator";
    try {
        setting = machineSettings().get("security.privileges").value_or(setting);
    } catch (const MachineError& e) {
        reportMachineError(e.what());
    }
    t.machine = dir;
    t.held.clear();
    t.requests.clear();
    for (const std::string& name : heldNames(setting)) {
        // Never null: heldNames yields table names or those of kAdministrator, each of which has a
        // row in kPrivileges. A name added to kAdministrator needs a row there too.
        const PrivilegeInfo* p = findByName(name);
        bool def = std::any_of(std::begin(kEnabledByDefault), std::end(kEnabledByDefault),
                               [&](const char* d) { return name == d; });
        t.held[p->luid] = Held{def, def};
    }
}

// The token, current for the machine in force; returns it locked.
std::unique_lock<std::mutex> lockedToken(Token*& out) {
    std::filesystem::path dir = machineDir();
    Token& t = token();
    std::unique_lock lock(t.mutex);
    // A new Token has an empty path, so the first use builds it. Later calls rebuild only when the
    // directory changes; an edited setting on the same machine takes effect through
    // resetPrivileges.
    if (t.machine != dir) build(t, dir);
    out = &t;
    return lock;
}

// What a token handle refers to. It carries just the access rights asked for at opening; the
// privileges live in the shared Token, so a change made through one handle is seen through every
// other.
class TokenObject final : public KernelObject {
public:
    explicit TokenObject(DWORD access) : access(access) {}
    HandleKind kind() const override { return HandleKind::Token; }
    DWORD access;
};

// Copies entry i out of the packed layout: a DWORD count, then 12-byte entries, so entry 1 starts
// at byte 16. TOKEN_PRIVILEGES declares a one-element array, and memcpy reaches later entries
// without indexing past it or relying on alignment. The caller's buffer must really hold entry i.
LUID_AND_ATTRIBUTES entryAt(const TOKEN_PRIVILEGES* tp, DWORD i) {
    LUID_AND_ATTRIBUTES e;
    std::memcpy(&e, reinterpret_cast<const BYTE*>(tp) + sizeof(DWORD) + i * sizeof e, sizeof e);
    return e;
}

void putEntry(TOKEN_PRIVILEGES* tp, DWORD i, const LUID_AND_ATTRIBUTES& e) {
    std::memcpy(reinterpret_cast<BYTE*>(tp) + sizeof(DWORD) + i * sizeof e, &e, sizeof e);
}

// The default bit is reported whether or not the privilege is enabled now: a default privilege
// that has been switched off gives SE_PRIVILEGE_ENABLED_BY_DEFAULT alone.
DWORD attributesOf(const Held& h) {
    return (h.enabled ? SE_PRIVILEGE_ENABLED : 0u) | (h.byDefault ? SE_PRIVILEGE_ENABLED_BY_DEFAULT : 0u);
}

} // namespace

std::vector<std::string> privilegeNames() {
    std::vector<std::string> names;
    for (const auto& p : kPrivileges) names.emplace_back(p.name);
    return names;
}

// Looks in the table only, so it answers for privileges the token does not hold and needs no lock.
std::optional<DWORD> privilegeValue(const std::string& name) {
    if (const PrivilegeInfo* p = findByName(name)) return p->luid;
    return std::nullopt;
}

std::vector<std::string> enabledPrivileges() {
    Token* t = nullptr;
    auto lock = lockedToken(t);
    std::vector<std::string> names;
    // The keys of held come from the table, so findByLuid always finds them. The map runs in
    // identifier order, hence the sort below: 23, 29, 30 would list SeImpersonatePrivilege before
    // SeCreateGlobalPrivilege.
    for (const auto& [luid, h] : t->held)
        if (h.enabled) names.emplace_back(findByLuid(LUID{luid, 0})->name);
    std::sort(names.begin(), names.end());
    return names;
}

// An unknown name, a privilege not held and one held but disabled all give false.
bool privilegeEnabled(const std::string& name) {
    const PrivilegeInfo* p = findByName(name);
    if (!p) return false;
    Token* t = nullptr;
    auto lock = lockedToken(t);
    auto it = t->held.find(p->luid);
    return it != t->held.end() && it->second.enabled;
}

std::vector<PrivilegeRequest> privilegeRequests() {
    Token* t = nullptr;
    auto lock = lockedToken(t);
    // The copy is made before the lock is released, so the caller gets a stable list that later
    // adjustments do not touch.
    return t->requests;
}

// Reads the settings again and drops both the changes made so far and the list of requests.
void resetPrivileges() {
    Token* t = nullptr;
    auto lock = lockedToken(t);
    build(*t, t->machine);
}

} // namespace platform

using platform::detail::securityAvailable;

WIN32_API HANDLE WINAPI GetCurrentProcess(void) try { return INVALID_HANDLE_VALUE; }
WIN32_CATCH(nullptr)

WIN32_API DWORD WINAPI GetCurrentProcessId(void) try { return static_cast<DWORD>(::getpid()); }
WIN32_CATCH(0)

WIN32_API BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) try {
    if (!securityAvailable()) return FALSE;
    if (!platform::detail::isCurrentProcess(ProcessHandle)) return FALSE; // sets the error
    if (!TokenHandle) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *TokenHandle = platform::insertHandle(std::make_shared<platform::TokenObject>(DesiredAccess));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) try {
    if (!securityAvailable()) return FALSE;
    if (lpSystemName && *lpSystemName && !platform::detail::isLocalComputer(lpSystemName)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpLuid) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    const platform::PrivilegeInfo* p = platform::findByName(lpName);
    if (!p) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    *lpLuid = LUID{p->luid, 0};
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                                            PTOKEN_PRIVILEGES NewState, DWORD BufferLength,
                                            PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) try {
    using namespace platform;
    if (!securityAvailable()) return FALSE;
    auto object = lookupHandleAs<TokenObject>(TokenHandle, HandleKind::Token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(object->access & TOKEN_ADJUST_PRIVILEGES) || (PreviousState && !(object->access & TOKEN_QUERY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!DisableAllPrivileges && !NewState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (PreviousState && !ReturnLength) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }

    Token* t = nullptr;
    auto lock = lockedToken(t);
    // Work out every change first: a short previous-state buffer must leave the token untouched.
    struct Change {
        DWORD luid;
        Held before;
        Held after;
        bool remove;
    };
    std::vector<Change> changes;
    std::vector<PrivilegeRequest> asked;
    bool allAssigned = true;
    auto plan = [&](DWORD luid, DWORD attributes) {
        auto it = t->held.find(luid);
        if (it == t->held.end()) return false;
        Held after = it->second;
        bool remove = (attributes & SE_PRIVILEGE_REMOVED) != 0;
        after.enabled = !remove && (attributes & SE_PRIVILEGE_ENABLED) != 0;
        if (remove || after.enabled != it->second.enabled) {
            // A privilege named twice changes once, from its state before the call.
            auto same = std::find_if(changes.begin(), changes.end(), [&](const Change& c) { return c.luid == luid; });
            if (same == changes.end()) changes.push_back({luid, it->second, after, remove});
            else same->after = after, same->remove = remove;
        }
        return true;
    };
    if (DisableAllPrivileges) {
        for (const auto& [luid, h] : t->held)
            if (h.enabled) plan(luid, 0);
    } else {
        for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
            LUID_AND_ATTRIBUTES e = entryAt(NewState, i);
            const PrivilegeInfo* info = findByLuid(e.Luid);
            bool assigned = info && plan(info->luid, e.Attributes);
            allAssigned = allAssigned && assigned;
            asked.push_back({info ? info->name : "", e.Luid.LowPart, e.Attributes, assigned});
        }
    }
    if (PreviousState) {
        DWORD needed = static_cast<DWORD>(sizeof(DWORD) + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
        *ReturnLength = needed;
        if (BufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        PreviousState->PrivilegeCount = static_cast<DWORD>(changes.size());
        for (std::size_t i = 0; i < changes.size(); ++i)
            putEntry(PreviousState, static_cast<DWORD>(i),
                     LUID_AND_ATTRIBUTES{LUID{changes[i].luid, 0}, attributesOf(changes[i].before)});
    }
    for (const Change& c : changes) {
        if (c.remove) t->held.erase(c.luid);
        else t->held[c.luid] = c.after;
    }
    t->requests.insert(t->requests.end(), asked.begin(), asked.end());
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}
WIN32_CATCH(FALSE)
