/*
 * Checks named mutexes between threads and between processes, each test on a temporary machine of
 * its own. Holder plays the other process: it spawns a helper program, reads its first line to
 * learn that the name is held, and kills it so that a test can see what a sudden death leaves
 * behind. Threads of the test play rival owners where one process is enough. Tests that run into a
 * long timeout switch the machine to a virtual clock before they wait, while those in which a
 * blocked thread must be woken run in real time.
 */
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn takes the environment as an argument; passing this one gives the holder the same
// variables as the test.
extern char** environ;

namespace {

using platform::testing::TempMachine;

// Another process holding a named mutex of the machine, killed with SIGKILL on kill().
class Holder {
public:
    // The holder's standard output is the write end of a pipe that this process reads. With
    // startOnly the constructor returns before the holder has reported, so several can start side
    // by side; waitReady() must then run before ready() or created() can be true.
    Holder(const std::filesystem::path& machine, const std::string& name, const char* mode, bool startOnly = false) {
        int fds[2];
        // Without a pipe nothing is spawned: pid_ stays -1, so ready() is false and kill() does
        // nothing.
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string dir = machine.string();
        char* argv[] = {const_cast<char*>(MUTEX_HOLDER_PATH), dir.data(), const_cast<char*>(name.c_str()),
                        const_cast<char*>(mode), nullptr};
        // posix_spawn returns an error number and may leave pid_ unspecified when it fails; -1
        // keeps kill() from signalling an unrelated process.
        if (posix_spawn(&pid_, MUTEX_HOLDER_PATH, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now, so a holder that exits without a
        // word gives end of file instead of blocking fgets for good.
        out_ = ::fdopen(fds[0], "r");
        if (!startOnly) waitReady();
    }
    // Reads the holder's first line: it holds the name from then on.
    void waitReady() {
        // A second call finds the stream closed and keeps the line already read.
        if (!out_) return;
        char line[64] = {};
        if (std::fgets(line, sizeof line, out_)) said_ = line;
        std::fclose(out_);
        out_ = nullptr;
    }
    ~Holder() {
        kill();
        if (out_) std::fclose(out_);
    }
    // A prefix test, since the word after "ready " differs between a holder that created the name
    // and one that found it. It turns false again after kill(), which resets pid_.
    bool ready() const { return pid_ > 0 && said_.rfind("ready ", 0) == 0; }
    // fgets keeps the newline, so it is part of the comparison.
    bool created() const { return said_ == "ready new\n"; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Waiting for the child makes kill() synchronous: when it returns the process is gone, and
        // a test can check the name at once.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The destructor calls kill() again; without the reset it could signal a process that has
        // since been given the same id.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string said_;
};

TEST(NamedMutex, CreateThenCreateAgainReportsAlreadyExists) {
    TempMachine machine;
    // A stale error is planted so that the check below proves that a successful create sets
    // ERROR_SUCCESS itself.
    SetLastError(1234);
    HANDLE first = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
}

TEST(NamedMutex, OpenSucceedsOnlyWhileSomeHandleIsOpen) {
    TempMachine machine;
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE created = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(created, nullptr);
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(opened, nullptr);
    // Names are case-sensitive and one program's name does not answer for another's.
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "system_monitor_mutex"), nullptr);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_PROPERTY_MUTEX"), nullptr);

    EXPECT_TRUE(CloseHandle(created));
    // The creating handle is closed, so this open depends on the handle from OpenMutexA alone.
    HANDLE again = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(again, nullptr) << "the opened handle still keeps the name";
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A new start after the end succeeds at once, as a new object.
    HANDLE fresh = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(fresh));
}

TEST(NamedMutex, AnotherProcessSeesTheNameUntilItsHolderIsKilled) {
    TempMachine machine;
    Holder holder(machine.dir(), "SYSTEM_MONITOR_MUTEX", "hold");
    ASSERT_TRUE(holder.ready());

    HANDLE seen = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX");
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(CloseHandle(seen));
    HANDLE created = CreateMutexA(nullptr, FALSE, "SYSTEM_MONITOR_MUTEX");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(created));

    holder.kill();
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "SYSTEM_MONITOR_MUTEX"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedMutex, OfProcessesCreatingAtOnceExactlyOneCreates) {
    TempMachine machine;
    // Holders are kept by pointer because copying one as the vector grows would leave a temporary
    // whose destructor kills the process.
    std::vector<std::unique_ptr<Holder>> holders;
    // All six are started before the first is waited for; waiting in the constructor would make
    // them create the name one after another.
    for (int i = 0; i < 6; ++i) holders.push_back(std::make_unique<Holder>(machine.dir(), "race", "hold", true));
    int created = 0;
    for (auto& h : holders) {
        h->waitReady();
        ASSERT_TRUE(h->ready());
        created += h->created();
    }
    EXPECT_EQ(created, 1);
    // Destroying the holders kills and reaps all six, after which the name must be gone.
    holders.clear();
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "race"), nullptr);
}

TEST(NamedMutex, RealWaitEndsWhenTheOwningProcessDies) {
    TempMachine machine;
    Holder holder(machine.dir(), "owned", "own");
    ASSERT_TRUE(holder.ready());
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "owned");
    ASSERT_NE(h, nullptr);
    // WAIT_FAILED is a start value that the expected result cannot be confused with.
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        result = WaitForSingleObject(h, 20000);
        // The waiter releases the mutex itself, since ownership belongs to the thread that waited,
        // not to the process.
        if (result == WAIT_OBJECT_0) ReleaseMutex(h);
    });
    // Gives the waiter time to block before the owner dies. The 20000 ms limit above is real time
    // and only bounds a failing run.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    holder.kill();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedMutex, OwnershipCrossesProcessesAndDiesWithTheOwner) {
    TempMachine machine;
    machine.useVirtualClock(); // the timed wait below must not take real time
    Holder holder(machine.dir(), "owned", "own");
    ASSERT_TRUE(holder.ready());
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "owned");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(h, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    holder.kill();
    // Ownership left by a dead process is handed over as a plain WAIT_OBJECT_0, at once even with
    // a zero timeout.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedMutex, OwnerIsOneThreadWithRecursion) {
    TempMachine machine;
    machine.useVirtualClock();
    // TRUE makes the creating thread the owner with a count of 1; the wait below adds one, so two
    // releases succeed and the third fails.
    HANDLE h = CreateMutexA(nullptr, TRUE, "recursive");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); // count 2

    DWORD otherWait = 0, otherRelease = 0, otherError = 0;
    std::thread([&] {
        otherWait = WaitForSingleObject(h, 1000);
        otherRelease = ReleaseMutex(h);
        // The last error is kept per thread, so it has to be read here and carried out in a
        // variable.
        otherError = GetLastError();
    }).join();
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(otherRelease, static_cast<DWORD>(FALSE));
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));

    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // With the count back at 0 another thread can take the mutex without waiting.
    std::thread([&] { otherWait = WaitForSingleObject(h, 0); otherRelease = ReleaseMutex(h); }).join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
    EXPECT_EQ(otherRelease, static_cast<DWORD>(TRUE));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedMutex, InitialOwnershipOnlyForTheCreator) {
    TempMachine machine;
    machine.useVirtualClock();
    HANDLE first = CreateMutexA(nullptr, FALSE, "shared");
    DWORD waited = 0;
    HANDLE second = nullptr;
    std::thread([&] {
        second = CreateMutexA(nullptr, TRUE, "shared"); // exists: initial ownership is not granted
        // Despite its name, waited holds the result of this release: FALSE, because the thread
        // never became the owner.
        waited = ReleaseMutex(second);
    }).join();
    EXPECT_EQ(waited, static_cast<DWORD>(FALSE));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
}

TEST(NamedMutex, WaiterWakesWhenTheOwnerReleases) {
    TempMachine machine;
    HANDLE h = CreateMutexA(nullptr, TRUE, "handover");
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        result = WaitForSingleObject(h, INFINITE);
        ReleaseMutex(h);
    });
    // Lets the waiter block first, so that the release below has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ReleaseMutex(h));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(NamedMutex, NamesStayInsideTheMachinesMutexFolder) {
    TempMachine machine;
    // Names with path separators, parent steps, a space and a percent sign, and one of 259
    // characters, the longest accepted: 260 is refused at the end of the test.
    const std::string names[] = {"../../escape", "/abs/path", "Global\\name", "a b%c", std::string(259, 'x')};
    for (const std::string& name : names) {
        HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
        ASSERT_NE(h, nullptr) << name;
        HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
        EXPECT_NE(opened, nullptr) << name;
        EXPECT_TRUE(CloseHandle(opened));
        EXPECT_TRUE(CloseHandle(h));
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.dir())) {
        if (entry.is_regular_file() && entry.path().extension() == ".lock") {
            EXPECT_EQ(entry.path().parent_path(), machine.dir() / "mutex");
            ++files;
        }
    }
    // One lock file per name, still there after the handles are closed. A name that escaped the
    // machine's folder would leave the count below 5.
    EXPECT_EQ(files, 5);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, std::string(260, 'x').c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(NamedMutex, UnnamedMutexesAreSeparateObjects) {
    TempMachine machine;
    // A null name asks for an unnamed mutex; TRUE makes this thread its owner, so it can be
    // released without a wait.
    HANDLE a = CreateMutexA(nullptr, TRUE, nullptr);
    HANDLE b = CreateMutexA(nullptr, FALSE, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(a));
    EXPECT_TRUE(ReleaseMutex(b));
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, ""), nullptr);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
}

} // namespace
