/*
 * Exercises process snapshots and process handles against real processes: copies of sleep that the
 * tests start and then look up by id. One helper walks a whole snapshot into a vector and another
 * searches that vector, so a test can compare the list before and after a process ends. Children
 * started directly belong to the machine by descent, while orphans started through a shell belong
 * to it only if their environment names it. Each test creates its TempMachine first, because the
 * snapshots and the copied program depend on the machine in force.
 */
#include "platform/testing/temp_machine.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using platform::testing::TempMachine;
namespace fs = std::filesystem;

std::vector<PROCESSENTRY32> snapshot() {
    std::vector<PROCESSENTRY32> list;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snap, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 e{};
    // The size must be set before the first call, since an entry that claims to be smaller than
    // the structure is refused with ERROR_BAD_LENGTH.
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) list.push_back(e);
    // Read before CloseHandle, which may set the last error itself. It tells a walk that reached
    // the end from one that broke off.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snap);
    return list;
}

// The result points into the list, so the list must outlive it. Passing a temporary snapshot is
// fine only where the result is compared with nullptr in the same expression.
const PROCESSENTRY32* find(const std::vector<PROCESSENTRY32>& list, pid_t pid) {
    for (const auto& e : list)
        if (e.th32ProcessID == static_cast<DWORD>(pid)) return &e;
    return nullptr;
}

// A copy of sleep(1) named explorer.exe inside the machine, so that it can be told apart.
fs::path makeShell(const TempMachine& machine) {
    fs::path exe = machine.dir() / "explorer.exe";
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
}

// The process is a direct child, so the caller has to reap it with waitpid. If a test stops early,
// the sleep ends by itself after 30 seconds.
pid_t spawn(const fs::path& exe) {
    std::string path = exe.string(), seconds = "30";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// Starts exe as an orphan (not a descendant of this process), optionally naming the machine; returns its pid.
pid_t spawnOrphan(const fs::path& exe, const fs::path& machine, bool namesMachine) {
    // The flag becomes a digit, giving "orphan1" or "orphan0", so two orphans of one machine do
    // not overwrite each other's pid file.
    fs::path pidFile = machine / ("orphan" + std::to_string(namesMachine));
    // The variable is either set or explicitly removed, so a value inherited from this process
    // cannot decide the outcome. The trailing & lets the shell exit while the program runs on, and
    // $! is that program's pid.
    std::string script = (namesMachine ? "SYSMON_MACHINE='" + machine.string() + "' " : std::string("env -u SYSMON_MACHINE ")) +
                         "'" + exe.string() + "' 30 >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'";
    std::string sh = "/bin/sh", c = "-c";
    char* argv[] = {sh.data(), c.data(), script.data(), nullptr};
    pid_t shell = 0;
    EXPECT_EQ(posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // Once the shell has ended, the pid file is written and the program has lost its parent, which
    // cuts the chain of parent links back to this process.
    waitpid(shell, &status, 0);
    // Stays 0 when the file cannot be read, which the callers rule out with ASSERT_GT.
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    return pid;
}

TEST(Toolhelp, TheSnapshotListsThisProcessAndWalksToTheEnd) {
    TempMachine machine;
    auto list = snapshot();
    const PROCESSENTRY32* self = find(list, ::getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(self->szExeFile, "win32_security_tests");
    EXPECT_EQ(self->th32ParentProcessID, static_cast<DWORD>(::getppid()));
    EXPECT_GE(self->cntThreads, 1u);
    EXPECT_EQ(find(list, 1), nullptr); // the host's first process is not on the machine

    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e{};
    // One byte short of the structure is already refused. The same handle works again below once
    // the size is right, so the failed call does no lasting harm.
    e.dwSize = sizeof e - 1;
    EXPECT_FALSE(Process32First(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    e.dwSize = sizeof e;
    ASSERT_TRUE(Process32First(snap, &e));
    DWORD first = e.th32ProcessID;
    while (Process32Next(snap, &e)) {
    }
    // The loop above already ran into the end, so this asks once more past it: the position stays
    // there and the error is the same.
    EXPECT_FALSE(Process32Next(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    ASSERT_TRUE(Process32First(snap, &e)); // First starts over
    EXPECT_EQ(e.th32ProcessID, first);
    EXPECT_TRUE(CloseHandle(snap));
    EXPECT_FALSE(Process32First(snap, &e));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Toolhelp, TheShellIsFoundByNameAndTerminatedOnThe95Family) {
    TempMachine machine("os.platform = 1\nos.major = 4\nos.minor = 10\n");
    pid_t shell = spawn(makeShell(machine));
    // The loop a forced power request runs on the 95 family: every explorer.exe, by the name after the last '\'.
    int terminated = 0;
    // The snapshot is taken once, before the loop, so ending a process inside the loop does not
    // disturb the walk.
    for (const PROCESSENTRY32& e : snapshot()) {
        const char* slash = std::strrchr(e.szExeFile, '\\');
        // An entry without a backslash is skipped, so this loop depends on the full path being
        // listed. The comparison ignores case because the file is named in lower case.
        if (!slash || strcasecmp(slash + 1, "EXPLORER.EXE") != 0) continue;
        EXPECT_EQ(e.th32ProcessID, static_cast<DWORD>(shell));
        std::string path = (machine.dir() / "explorer.exe").string();
        std::replace(path.begin(), path.end(), '/', '\\'); // the full path on the 95 family
        EXPECT_EQ(e.szExeFile, path);
        HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, e.th32ProcessID);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(TerminateProcess(h, 1));
        EXPECT_TRUE(CloseHandle(h));
        ++terminated;
    }
    EXPECT_EQ(terminated, 1);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    // The process is ended by SIGKILL, so it shows up as signalled and not as a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(find(snapshot(), shell), nullptr);
}

TEST(Toolhelp, ProcessHandlesHonourTheirRightsAndTheMachine) {
    TempMachine machine;
    fs::path exe = makeShell(machine);
    pid_t child = spawn(exe);
    auto list = snapshot();
    ASSERT_NE(find(list, child), nullptr);
    EXPECT_STREQ(find(list, child)->szExeFile, "explorer.exe"); // the file name alone on the NT family

    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(query, nullptr);
    // The handle was opened for queries only. Opening succeeds, and the missing right is noticed
    // when the handle is used.
    EXPECT_FALSE(TerminateProcess(query, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Only this process's own token is reachable.
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(query, TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_TRUE(OpenProcessToken(self, TOKEN_QUERY, &token));
    CloseHandle(token);
    CloseHandle(self);

    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    ASSERT_TRUE(TerminateProcess(h, 1));
    int status = 0;
    // The child must be reaped before the next call: a signal to a zombie still succeeds, and only
    // a pid that is gone makes TerminateProcess fail.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(TerminateProcess(h, 1)); // already gone
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
    CloseHandle(query);

    // Three ids that name no process of the machine: 0, the host's first process, and the child
    // that was just reaped.
    for (DWORD pid : {0u, 1u, static_cast<DWORD>(child)}) {
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid), nullptr) << pid;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << pid;
    }
}

TEST(Toolhelp, AProcessElsewhereBelongsToTheMachineItNames) {
    TempMachine machine;
    fs::path exe = makeShell(machine);
    pid_t ours = spawnOrphan(exe, machine.dir(), true);
    pid_t foreign = spawnOrphan(exe, machine.dir(), false);
    ASSERT_GT(ours, 0);
    ASSERT_GT(foreign, 0);
    // The orphans are adopted by another process once their shell has ended.
    for (int i = 0; i < 200 && (find(snapshot(), foreign) != nullptr); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto list = snapshot();
    EXPECT_NE(find(list, ours), nullptr);
    EXPECT_EQ(find(list, foreign), nullptr);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(foreign)), nullptr);

    // With host scope, membership is no longer checked, so the same orphan that was hidden above
    // is now listed.
    machine.writeSettings("process.scope = host\n");
    EXPECT_NE(find(snapshot(), foreign), nullptr);
    ::kill(ours, SIGKILL);
    ::kill(foreign, SIGKILL);
}

} // namespace
