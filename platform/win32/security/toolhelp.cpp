// Process snapshots and process handles over /proc, limited to the processes of the machine.
#include "platform/guard.h"
#include "platform/machine.h"
#include "process_info.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// What one /proc/<pid> directory yields, before it is turned into a snapshot entry.
struct ProcInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    DWORD threads = 1;
    std::string exe; // full path
};

// Returns nothing for a process that has vanished, is a zombie or is dead, so callers treat all of
// these as not running.
std::optional<ProcInfo> readProc(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream statFile(dir + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) return std::nullopt;
    // The name stands in parentheses and may itself hold blanks or a ')', so the fields are
    // counted from the last ')' on.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // After the name: state (3), parent (4), ... thread count (20).
    if (f.size() < 18 || f[0] == "Z" || f[0] == "X") return std::nullopt;
    // The vector starts at field 3, so an index is the field number minus 3: the parent, field 4,
    // is f[1], and the thread count, field 20, is f[17]. That is why at least 18 entries are
    // required above.
    ProcInfo info;
    info.pid = pid;
    info.parent = static_cast<pid_t>(std::strtol(f[1].c_str(), nullptr, 10));
    info.threads = static_cast<DWORD>(std::strtoul(f[17].c_str(), nullptr, 10));
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir + "/exe", ec);
    if (!ec) {
        info.exe = exe.string();
        // Linux appends this to the link target once the file has been unlinked. It is cut off so
        // that the program keeps its name.
        constexpr std::string_view deleted = " (deleted)";
        if (info.exe.size() > deleted.size() && info.exe.ends_with(deleted))
            info.exe.resize(info.exe.size() - deleted.size());
    } else {
        // The link cannot be read for some processes. Then the first string of the command line
        // serves, and if that is empty, the name in parentheses: "12 (sh) S" has them at 3 and 6,
        // so two characters from position 4 give "sh".
        std::ifstream cmdline(dir + "/cmdline");
        std::getline(cmdline, info.exe, '\0');
        if (info.exe.empty()) info.exe = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    }
    return info;
}

// Numeric names in /proc are the processes. One that ends between the listing and the read is left
// out, and if /proc cannot be opened the map is empty.
std::map<pid_t, ProcInfo> hostProcesses() {
    std::map<pid_t, ProcInfo> all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        if (auto info = readProc(pid)) all.emplace(pid, *info);
    }
    return all;
}

// Reads the environment the process was started with. The first matching entry decides, and an
// unreadable environment counts as not naming the machine. The path passed in must already be in
// weakly canonical form, because only the variable's side is normalised here.
bool namesMachine(pid_t pid, const fs::path& machine) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    constexpr std::string_view key = "SYSMON_MACHINE=";
    for (std::string var; std::getline(environ, var, '\0');) {
        if (var.rfind(key, 0) != 0) continue;
        std::error_code ec;
        return fs::weakly_canonical(var.substr(key.size()), ec) == machine;
    }
    return false;
}

// Only the exact value "host" widens the view. A missing value or settings that fail to load leave
// it limited to the machine.
bool hostScope() {
    try {
        return machineSettings().get("process.scope").value_or("machine") == "host";
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        return false;
    }
}

// The processes of the machine in force, in the order of their ids.
std::vector<ProcInfo> machineProcesses() {
    // Membership is worked out on this one listing, so the parent walk below needs no further
    // reads of /proc.
    auto all = hostProcesses();
    std::vector<ProcInfo> out;
    bool host = hostScope();
    std::error_code ec;
    fs::path machine = fs::weakly_canonical(machineDir(), ec);
    pid_t self = ::getpid();
    for (const auto& [pid, info] : all) {
        bool mine = host || namesMachine(pid, machine);
        // A descendant of this process is part of its machine (bounded walk: parent links may race).
        for (pid_t p = pid, steps = 0; !mine && p > 1 && steps < 4096; ++steps) {
            // The walk starts at the process itself, so this process counts too. If it is 100 and
            // a child is 120, p goes from 120 to 100 and matches. It ends without a match at pid
            // 1, at a parent not in the listing, or after 4096 steps.
            if (p == self) mine = true;
            auto it = all.find(p);
            if (it == all.end()) break;
            p = it->second.parent;
        }
        if (mine) out.push_back(info);
    }
    return out;
}

// The name depends on the family: "/a/explorer.exe" becomes "\a\explorer.exe" on the 95 family and
// "explorer.exe" otherwise. A name without a slash is kept whole, since npos + 1 is 0.
PROCESSENTRY32 entryOf(const ProcInfo& info, bool family95) {
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    e.th32ProcessID = static_cast<DWORD>(info.pid);
    e.cntThreads = info.threads;
    e.th32ParentProcessID = static_cast<DWORD>(info.parent);
    e.pcPriClassBase = 8; // normal priority class
    std::string name = info.exe;
    if (family95) std::replace(name.begin(), name.end(), '/', '\\');
    else name = name.substr(name.find_last_of('/') + 1);
    // Longer names are cut. The entry was zeroed, so the last byte stays 0 and ends the string.
    std::strncpy(e.szExeFile, name.c_str(), sizeof e.szExeFile - 1);
    return e;
}

// The list is filled when the snapshot is made and not refreshed afterwards, so a walk is not
// affected by processes that start or end meanwhile. The mutex guards the position, which belongs
// to the handle and is shared by its users.
class SnapshotObject final : public KernelObject {
public:
    explicit SnapshotObject(std::vector<PROCESSENTRY32> entries) : entries(std::move(entries)) {}
    HandleKind kind() const override { return HandleKind::Snapshot; }
    std::mutex mutex;
    std::vector<PROCESSENTRY32> entries;
    std::size_t next = 0;
};

// Shared by First and Next, which differ only in resetting the position. The position moves only
// when an entry is delivered, so calls past the end keep failing with ERROR_NO_MORE_FILES until
// First starts over.
BOOL step(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
    auto object = lookupHandleAs<SnapshotObject>(snapshot, HandleKind::Snapshot);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard lock(object->mutex);
    if (first) object->next = 0;
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = object->entries[object->next++];
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace
} // namespace platform

WIN32_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) try {
    using namespace platform;
    (void)th32ProcessID; // only module and heap lists look at it
    std::vector<PROCESSENTRY32> entries;
    if (dwFlags & TH32CS_SNAPPROCESS) {
        bool family95 = detail::family95();
        for (const ProcInfo& info : machineProcesses()) entries.push_back(entryOf(info, family95));
    }
    HANDLE h = insertHandle(std::make_shared<SnapshotObject>(std::move(entries)));
    SetLastError(ERROR_SUCCESS);
    return h;
}
WIN32_CATCH(INVALID_HANDLE_VALUE)

WIN32_API BOOL WINAPI Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) try {
    return platform::step(hSnapshot, lppe, true);
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) try {
    return platform::step(hSnapshot, lppe, false);
}
WIN32_CATCH(FALSE)

WIN32_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId) try {
    using namespace platform;
    (void)bInheritHandle;
    auto pid = static_cast<pid_t>(dwProcessId);
    bool known = pid == ::getpid();
    if (!known && pid > 0) {
        for (const ProcInfo& info : machineProcesses())
            if (info.pid == pid) known = true;
    }
    // A process that is not on the machine does not exist for its programs.
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = insertHandle(std::make_shared<ProcessObject>(pid, dwDesiredAccess));
    SetLastError(ERROR_SUCCESS);
    return h;
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) try {
    using namespace platform;
    if (hProcess == GetCurrentProcess()) ::_exit(static_cast<int>(uExitCode & 0xFF));
    auto process = lookupHandleAs<ProcessObject>(hProcess, HandleKind::Process);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(process->access & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (process->pid == ::getpid()) ::_exit(static_cast<int>(uExitCode & 0xFF));
    // Termination is abrupt on the platform too: the process gets no chance to clean up.
    if (::kill(process->pid, SIGKILL) != 0) {
        SetLastError(ERROR_ACCESS_DENIED); // gone already, or not ours to end
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)
