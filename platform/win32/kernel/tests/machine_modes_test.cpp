// Who may reach the machine: its owner alone by default, a group when machine.conf names one, and
// sockets that appear with their mode already set.
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// Everything the platform makes in a machine, made once.
void useEveryService() {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "MODES_TEST");
    CloseHandle(mutex);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegCloseKey(key);
    DeregisterEventSource(RegisterEventSourceA(nullptr, "Test"));
    Beep(600, 1);
    ExitWindowsEx(EWX_LOGOFF, 0); // journalled only: the host acts on no power request here
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    std::string path = platform::machinePath("test.sock").string();
    ASSERT_TRUE(platform::listenOnSocketPath(fd, path, platform::machineFileMode(), 1));
    // The name appears only once the socket listens: a client that sees it connects at once.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(client);
    ::close(fd);
}

TEST(MachineModes, FoldersAndFilesAreTheOwnersAloneOrSharedWithTheNamedGroup) {
    struct Case {
        const char* conf;
        unsigned folder, file;
        mode_t umask; // what a user's own may take from a new file: the machine's mode holds anyway
    };
    for (const Case& c : {Case{"", 0700, 0600, 022}, Case{"machine.group = 0\n", 02770, 0660, 077}}) {
        SCOPED_TRACE(c.conf);
        mode_t before = ::umask(c.umask);
        platform::testing::TempMachine machine(std::string("eventlog.syslog = 0\nui.backend = headless\n") + c.conf);
        // A machine made before this rule, open to all: it is tightened on first use.
        ::chmod(machine.dir().c_str(), 0755);
        platform::useMachine(machine.dir());
        useEveryService();
        const std::pair<const char*, unsigned> expected[] = {
            {"", c.folder},
            {"machine.conf", c.file},
            {"mutex", c.folder},
            {"mutex/MODES_TEST.lock", c.file},
            {"registry.db", c.file},
            {"registry.db-wal", c.file},
            {"eventlog.db", c.file},
            {"tmp", c.folder},
            {"test.sock", c.file},
            {"registry.db-shm", c.file},
            {"registry.db-gen", c.file},
            {"eventlog.db-wal", c.file},
            {"eventlog.db-shm", c.file},
            {"power.jsonl", c.file},
            {"tones.jsonl", c.file},
        };
        for (const auto& [name, mode] : expected)
            EXPECT_EQ(modeOf(machine.dir() / name), mode) << name;
        platform::releaseRegistry();
        ::umask(before);
    }
}

// Another user of a shared machine folder swaps a file for a link while the platform sets its mode.
TEST(MachineModes, ALinkSwappedInPlaceOfAMachineFileLeavesItsTargetAlone) {
    platform::testing::TempMachine machine;
    namespace fs = std::filesystem;
    fs::path target = machine.dir().parent_path() / (machine.dir().filename().string() + "-target");
    { std::ofstream(target) << "x"; }
    fs::path name = machine.dir() / "swapped", link = machine.dir() / "swapped.link",
             file = machine.dir() / "swapped.file";
    fs::create_symlink(target, link);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // The file and the link take the name in turn, each by rename, as an attacker would.
        while (!stop) {
            { std::ofstream(file) << "y"; }
            ::chmod(file.c_str(), 0644);
            ::rename(file.c_str(), name.c_str());
            ::symlink(target.c_str(), link.c_str());
            ::rename(link.c_str(), name.c_str());
        }
    });
    bool changed = false;
    for (int i = 0; i < 100000 && !changed; ++i) {
        ::chmod(target.c_str(), 0644);
        platform::protectMachinePath(name);
        changed = modeOf(target) != 0644u;
    }
    stop = true;
    swapper.join();
    EXPECT_FALSE(changed) << "the link's target got the machine's mode";
    fs::remove(target);
}

TEST(MachineModes, AnotherUserCannotHoldTheSingleInstanceLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    platform::testing::TempMachine machine;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(mutex, nullptr);
    std::filesystem::path lock = machine.dir() / "mutex" / "SYSTEM_MONITOR_MUTEX.lock";
    pid_t child = fork();
    if (child == 0) {
        // nobody, as an unprivileged process of the host would be.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        int fd = ::open(lock.c_str(), O_RDONLY);
        if (fd < 0) _exit(0);
        struct flock f {};
        f.l_type = F_RDLCK;
        f.l_len = 1;
        _exit(::fcntl(fd, F_SETLK, &f) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user could lock the file";
    CloseHandle(mutex);
}

// A socket is published with the group and mode asked for, through the folder's descriptor, also
// where /proc is not mounted (a bare chroot), where the private folder is reached by its name.
TEST(MachineModes, ASocketAppearsWithItsGroupAndModeWithAndWithoutProc) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc and to give a socket another group";
    platform::testing::TempMachine machine;
    for (bool proc : {true, false}) {
        SCOPED_TRACE(proc ? "with /proc" : "without /proc");
        const std::string path = (machine.dir() / (proc ? "a.sock" : "b.sock")).string();
        pid_t child = fork();
        if (child == 0) {
            if (!proc && (::unshare(CLONE_NEWNS) != 0 ||
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                          ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
                _exit(2);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            _exit(platform::listenOnSocketPath(fd, path, 0640, 1, 65534) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    std::size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(machine.dir()))
        left += e.path().filename().string().rfind(".sock-", 0) == 0;
    EXPECT_EQ(left, 0u) << "a private folder is left behind";
}

} // namespace
