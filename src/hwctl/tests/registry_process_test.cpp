// Several processes on one store: each worker is this test program started again with one
// worker test selected and its role in the environment.
#include "hwctl.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::testing::TempMachine;

// Names the role a worker is to play. start() sets it for the child, and RegistryWorker.Run skips
// itself when it is absent, so an ordinary test run does no worker's job.
constexpr const char* kRoleEnv = "HWCTL_REGISTRY_WORKER";
constexpr const char* kGateEnv = "HWCTL_REGISTRY_GATE"; // a pipe's read end: the worker starts at its end
constexpr int kWrites = 300;

// A text that can be told from any mix of two others: id, sequence number and a filler derived from both.
std::string payload(int writer, int seq) {
    // The text is 200 characters long, below the 255 that registry_test writes as its longest, so
    // it fits m_szValue with its terminator. For writer 2 and seq 3 the head is "w2:000003:" and
    // the filler starts at (14 + 39 + 0) % 26 = 1, a 'B', then runs on through the alphabet.
    char head[32];
    std::snprintf(head, sizeof head, "w%d:%06d:", writer, seq);
    std::string text = head;
    for (int i = 0; text.size() < 200; ++i) text += static_cast<char>('A' + (writer * 7 + seq * 13 + i) % 26);
    return text;
}

// Takes the two numbers from the head, builds the text they should give and compares all of it, so
// a wrong filler letter or length fails too.
bool wellFormed(const char* text) {
    int writer = 0, seq = 0;
    if (std::sscanf(text, "w%d:%d:", &writer, &seq) != 2) return false;
    return payload(writer, seq) == text;
}

bool writeValue(const char* section, const char* name, const std::string& text) {
    CZR_Registry reg(section);
    reg.m_strValueName = name;
    std::strcpy(reg.m_szValue, text.c_str());
    return reg.Write() == ERROR_SUCCESS;
}

// Returns the error code because callers must tell a value not written yet, ERROR_FILE_NOT_FOUND,
// from other failures. When the read fails, text keeps what it held.
int readValue(const char* section, const char* name, std::string& text) {
    CZR_Registry reg(section);
    reg.m_strValueName = name;
    int e = reg.Read();
    if (e == ERROR_SUCCESS) text = reg.m_szValue;
    return e;
}

// ---- the worker side ----

int runWriter(int id) {
    auto until = Clock::now() + 30s;
    std::string ready;
    // Start only once the reader is reading, so that it is there while the writes happen.
    while (readValue("VOLT", "Ready", ready) != ERROR_SUCCESS)
        if (Clock::now() > until) return 1;
    // The order matters: the writer's own value first, then Popedit, which both writers overwrite,
    // then the count. Done1 holding 5 thus means that W1_0 to W1_4 were stored before it. A writer
    // stopped by the deadline still returns 0, but its count falls short of kWrites.
    for (int i = 0; i < kWrites && Clock::now() < until; ++i) {
        std::string text = payload(id, i);
        if (!writeValue("VOLT", ("W" + std::to_string(id) + "_" + std::to_string(i)).c_str(), text)) return 2;
        if (!writeValue("VOLT", "Popedit", text)) return 3;
        if (!writeValue("VOLT", ("Done" + std::to_string(id)).c_str(), std::to_string(i + 1))) return 4;
    }
    return 0;
}

int runReader() {
    auto until = Clock::now() + 30s;
    long reads = 0;
    std::string text;
    if (!writeValue("VOLT", "Ready", "1")) return 8;
    // The parent stores Stop after both writers have ended, so the loop spans their whole run; the
    // deadline ends it if Stop never comes. A missing Popedit is normal until the first write.
    while (Clock::now() < until && readValue("VOLT", "Stop", text) != ERROR_SUCCESS) {
        int e = readValue("VOLT", "Popedit", text);
        if (e == ERROR_SUCCESS) {
            if (!wellFormed(text.c_str())) {
                std::fprintf(stderr, "torn value: %s\n", text.c_str());
                return 5;
            }
            ++reads;
        } else if (e != ERROR_FILE_NOT_FOUND) {
            return 6;
        }
    }
    return reads > 0 ? 0 : 7;
}

// Writes without pause until it is killed from outside; the deadline ends it if that never
// happens. Started follows the first Spin, so whoever sees Started can count on Spin being there.
int runSpinner() {
    auto until = Clock::now() + 30s;
    for (int i = 0; Clock::now() < until; ++i) {
        if (!writeValue("FAN", "Spin", payload(9, i))) return 2;
        if (i == 0 && !writeValue("FAN", "Started", "1")) return 3;
    }
    return 0;
}

// Waits at the gate with the others, then writes and reads back a value of its own.
int runOpener() {
    const char* gate = std::getenv(kGateEnv);
    char byte;
    // No byte is ever sent through the gate. read() blocks while any write end of the pipe is open
    // and returns 0 once the last one is closed, so 0 means go.
    if (!gate || read(std::atoi(gate), &byte, 1) != 0) return 20;
    std::string name = "Opener" + std::to_string(getpid()), text;
    if (!writeValue("MISC", name.c_str(), "1")) return 21;
    return readValue("MISC", name.c_str(), text) == ERROR_SUCCESS && text == "1" ? 0 : 22;
}

// Runs where the process may not write the database.
int runReadOnly() {
    CZR_Registry reg("VOLT");
    reg.SetRegAccessKey("VOLT", 0);
    if (reg.Read() != ERROR_SUCCESS || std::strcmp(reg.m_szValue, "1") != 0) return 10; // reads keep working
    reg.SetRegBuffChk(0);
    if (reg.Write() != ERROR_ACCESS_DENIED) return 11;
    // The parent stored nothing under FAN, so this write would have to create the key as well as
    // the value, and must be refused too.
    CZR_Registry fresh("FAN");
    fresh.SetRegAccessKey("FAN", 0);
    std::strcpy(fresh.m_szValue, "1");
    if (fresh.Write() != ERROR_ACCESS_DENIED) return 12;
    // Creating the defaults must still report 0 here; whether it altered anything is left to the
    // parent, which compares the store before and after.
    if (CZR_Registry().CreateDefaultReg() != 0) return 13;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT", 0, KEY_WRITE, &key) != ERROR_ACCESS_DENIED)
        return 14;
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT") != ERROR_ACCESS_DENIED) return 15;
    return 0;
}

// The entry point of a worker. A role's nonzero result becomes a failed expectation, so finish()
// learns only that the worker failed, while the code itself stands in the worker's output. An
// unknown role gives 99 and fails instead of passing unnoticed.
TEST(RegistryWorker, Run) {
    const char* role = std::getenv(kRoleEnv);
    if (!role) GTEST_SKIP() << "started only by the multi-process tests";
    std::string r = role;
    int rc = r == "writer1"    ? runWriter(1)
             : r == "writer2"  ? runWriter(2)
             : r == "reader"   ? runReader()
             : r == "spinner"  ? runSpinner()
             : r == "readonly" ? runReadOnly()
             : r == "opener"   ? runOpener()
             : r == "defaults" ? CZR_Registry().CreateDefaultReg()
             : r == "flip"     ? (writeValue("VOLT", "Popedit", "flipped") ? 0 : 1)
                               : 99;
    EXPECT_EQ(rc, 0) << r;
}

// ---- the test side ----

struct Worker {
    pid_t pid = -1;
};

// Builds all that the child needs before fork(), leaving it only system calls to make before
// execve(). Inherited machine and role settings are dropped so that the new ones stand alone; the
// gate variable passes through.
Worker start(const TempMachine& machine, const std::string& role, bool dropPrivileges = false) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=RegistryWorker.Run", "--gtest_brief=1"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SYSMON_MACHINE=", 15) != 0 && std::strncmp(*e, kRoleEnv, std::strlen(kRoleEnv)) != 0)
            env.emplace_back(*e);
    env.push_back("SYSMON_MACHINE=" + machine.dir().string());
    env.push_back(std::string(kRoleEnv) + "=" + role);
    // The pointers are taken only once args and env are complete, since a growing vector moves its
    // strings and would leave them dangling. execve() needs the null at the end of both lists.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    Worker w;
    w.pid = fork();
    if (w.pid == 0) {
        // Groups and gid go before the uid, because after setuid() the process may no longer
        // change them. _exit() skips the exit handlers and output buffers copied from the parent;
        // 120 and 121 tell a failed drop from a failed exec.
        if (dropPrivileges && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(120);
        execve(argv[0], argv.data(), envp.data());
        _exit(121);
    }
    return w;
}

// Whether an unprivileged user can run this test program on the machine: a clone below a 0700
// folder (such as /root) hides the program from it. Asked of a child that has dropped to that user.
bool unprivilegedCanRun(const TempMachine& machine) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        bool ok = access(self.c_str(), X_OK) == 0 && access(machine.dir().c_str(), R_OK | X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for the worker and turns its end into one number, as a shell does: an exit code as it is,
// a death by signal as 128 plus the signal, so SIGKILL (9) gives 137.
int finish(const Worker& w) {
    int status = 0;
    if (waitpid(w.pid, &status, 0) != w.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every key and value below the product key, as text, to tell whether anything changed.
std::string dump(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
    std::ostringstream out;
    out << "[" << path << "]\n";
    char name[256];
    BYTE data[1024];
    for (DWORD i = 0;; ++i) {
        // The enumeration overwrites both sizes with the lengths it found, so they are set anew
        // each turn; otherwise a short name would leave no room for a longer one.
        DWORD cch = sizeof name, cb = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
        // Built from the byte count, so zero bytes inside the data are kept. A Flag holding "1" as
        // REG_SZ prints as Flag=1:1.
        out << name << "=" << type << ":" << std::string(reinterpret_cast<char*>(data), cb) << "\n";
    }
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subs.emplace_back(name);
    }
    RegCloseKey(key);
    for (const auto& s : subs) out << dump(parent, path + "\\" + s);
    return out.str();
}

TEST(RegistryProcesses, TwoWritersAndAReaderLoseNothingAndSeeNoTornValue) {
    TempMachine machine;
    Worker reader = start(machine, "reader");
    Worker w1 = start(machine, "writer1");
    Worker w2 = start(machine, "writer2");
    EXPECT_EQ(finish(w1), 0);
    EXPECT_EQ(finish(w2), 0);
    ASSERT_TRUE(writeValue("VOLT", "Stop", "1"));
    EXPECT_EQ(finish(reader), 0);

    std::string text, last;
    for (int id : {1, 2}) {
        ASSERT_EQ(readValue("VOLT", ("Done" + std::to_string(id)).c_str(), text), ERROR_SUCCESS);
        EXPECT_EQ(text, std::to_string(kWrites));
        for (int i = 0; i < kWrites; ++i) {
            ASSERT_EQ(readValue("VOLT", ("W" + std::to_string(id) + "_" + std::to_string(i)).c_str(), text),
                      ERROR_SUCCESS)
                << id << " " << i;
            ASSERT_EQ(text, payload(id, i));
        }
    }
    ASSERT_EQ(readValue("VOLT", "Popedit", last), ERROR_SUCCESS);
    // Each writer's last Popedit write is its payload 299, and whichever came last overall must
    // remain; an older text would mean that a finished write was lost.
    EXPECT_TRUE(last == payload(1, kWrites - 1) || last == payload(2, kWrites - 1)) << last;
}

// A process keeps what it read while nobody writes; a write by another process is seen at once.
TEST(RegistryProcesses, AValueReadBeforeIsSeenChangedByAnotherProcessAtOnce) {
    TempMachine machine;
    ASSERT_TRUE(writeValue("VOLT", "Popedit", "before"));
    std::string text;
    // Repeated reads give the process the chance to answer from what it kept, the state that the
    // worker's write must break through.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(readValue("VOLT", "Popedit", text), ERROR_SUCCESS);
        EXPECT_EQ(text, "before");
    }
    EXPECT_EQ(readValue("VOLT", "Missing", text), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(finish(start(machine, "flip")), 0);
    ASSERT_EQ(readValue("VOLT", "Popedit", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "flipped");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D\\VOLT", 0, KEY_WRITE, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "Popedit"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(readValue("VOLT", "Popedit", text), ERROR_FILE_NOT_FOUND) << "a value deleted here is gone here too";
}

TEST(RegistryProcesses, TwoProgramsCreatingDefaultsOnANewMachineAtOnceAgree) {
    TempMachine machine;
    Worker a = start(machine, "defaults");
    Worker b = start(machine, "defaults");
    EXPECT_EQ(finish(a), 0);
    EXPECT_EQ(finish(b), 0);
    // Value names are unique within a key, so two programs storing the same defaults leave the
    // counts of a single run. The highest index is no guide to a count: NETRAS has 15 defaults
    // here but names up to index 16.
    const std::pair<const char*, DWORD> counts[] = {{"WDT", 13}, {"VOLT", 11}, {"MIRROR", 11}, {"SMART", 12},
                                                    {"MISC", 2}, {"NETRAS", 15}, {"INVERT", 4}, {"RETRY", 2}};
    for (const auto& [section, count] : counts) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\KX4810D\\") + section).c_str(), 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS)
            << section;
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
        EXPECT_EQ(values, count) << section;
    }
}

// Programs started together on a new machine (the monitor, the settings program and a tool at
// boot) all find the store, and none meets a registry file that another is still setting up.
TEST(RegistryProcesses, ProgramsOpeningANewMachineAtTheSameMomentAllGetTheStore) {
    // Each round needs a machine of its own, as the race exists only while there is no store yet.
    // Five rounds of eight make 40 starts.
    for (int round = 0; round < 5; ++round) {
        TempMachine machine;
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        // Without this each worker would keep a write end open across execve(), and its own read()
        // would never see the end of the pipe. The read end must stay inheritable.
        ASSERT_EQ(fcntl(gate[1], F_SETFD, FD_CLOEXEC), 0);
        setenv(kGateEnv, std::to_string(gate[0]).c_str(), 1);
        std::vector<Worker> workers;
        for (int i = 0; i < 8; ++i)
            workers.push_back(start(machine, "opener"));
        unsetenv(kGateEnv);
        close(gate[0]);
        close(gate[1]); // opens the gate for all of them at once
        for (const Worker& w : workers)
            EXPECT_EQ(finish(w), 0) << "round " << round;
        for (const auto& entry : std::filesystem::directory_iterator(machine.dir()))
            EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
    }
}

TEST(RegistryProcesses, AWriterKilledMidRunLeavesASoundDatabase) {
    TempMachine machine;
    Worker spinner = start(machine, "spinner");
    std::string text;
    auto until = Clock::now() + 20s;
    while (readValue("FAN", "Started", text) != ERROR_SUCCESS && Clock::now() < until) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms); // well into its writes
    ASSERT_EQ(kill(spinner.pid, SIGKILL), 0);
    // 137 proves that the signal ended the spinner, not its own deadline or a failed write.
    EXPECT_EQ(finish(spinner), 128 + SIGKILL);
    platform::releaseRegistry();
    EXPECT_EQ(platform::registryIntegrityCheck(), "ok");
    ASSERT_EQ(readValue("FAN", "Spin", text), ERROR_SUCCESS);
    EXPECT_TRUE(wellFormed(text.c_str())) << text;
    // Shows that nothing the dead process held keeps others from writing.
    EXPECT_TRUE(writeValue("FAN", "Spin", "after"));
}

TEST(RegistryProcesses, AReadOnlyDatabaseRefusesEveryWriteAndKeepsReading) {
    TempMachine machine;
    ASSERT_TRUE(writeValue("VOLT", "Flag", "1"));
    ASSERT_TRUE(writeValue("MIRROR", "Event", "0"));
    std::string before = dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D");
    platform::releaseRegistry();
    namespace fs = std::filesystem;
    fs::path db = platform::registryDatabasePath();
    // Replaces all permission bits, so even the owner may only read; this is what stops the worker
    // when the test does not run as root.
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The machine is its owner's alone until someone opens it, as here, to others who may read.
    for (const char* name : {"machine.conf", "registry.db-wal", "registry.db-shm"})
        fs::permissions(machine.dir() / name, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    fs::permissions(machine.dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // root may write any file: the worker then runs as an unprivileged user.
    bool root = geteuid() == 0;
    // Without this probe a worker that cannot be started would exit with 121 and look like a
    // registry failure. Write permission is given back before the test is skipped.
    if (root && !unprivilegedCanRun(machine)) {
        fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
        GTEST_SKIP() << "running as root, and the unprivileged user (65534) cannot reach " << fs::read_symlink("/proc/self/exe")
                     << " or the machine: a read-only database cannot be shown to root, which writes any file";
    }
    Worker worker = start(machine, "readonly", root);
    EXPECT_EQ(finish(worker), 0);
    fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(dump(HKEY_LOCAL_MACHINE, "SOFTWARE\\KX4810D"), before);
    EXPECT_EQ(platform::registryIntegrityCheck(), "ok");
}

} // namespace
