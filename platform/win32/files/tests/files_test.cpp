// Temporary names, move, delete and the Win32-to-host path mapping, with the platform's error codes.
#include "platform/files.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs each test inside a "work" folder of its own machine, so relative names land there. The
// current directory belongs to the whole process, so TearDown puts the old one back; it runs
// before machine_ is destroyed, when the process must no longer stand in that folder.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = machine_.dir() / "work";
        fs::create_directories(work_);
        previous_ = fs::current_path();
        fs::current_path(work_);
    }
    void TearDown() override { fs::current_path(previous_); }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look alike here.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    platform::testing::TempMachine machine_;
    fs::path work_, previous_;
};

// Checks each form of path that hostPath accepts, then each that it refuses. Relative names are
// expected to stay relative: ".\REQUEST.LOG" becomes "./REQUEST.LOG" and is neither made absolute
// nor normalised.
TEST_F(Files, Win32PathsMapToTheHost) {
    struct Case {
        std::string win32;
        fs::path host;
    } cases[] = {
        {"C:\\Monitor\\20051206_0.log", machine_.dir() / "drive_c/Monitor/20051206_0.log"},
        {"c:/Monitor/x.log", machine_.dir() / "drive_c/Monitor/x.log"},
        {"D:file.txt", machine_.dir() / "drive_d/file.txt"},
        {"C:\\", machine_.dir() / "drive_c"},
        {".\\REQUEST.LOG", "./REQUEST.LOG"},
        {"sub\\dir\\a.txt", "sub/dir/a.txt"},
        {"\\opt\\sm\\REQUEST.LOG", "/opt/sm/REQUEST.LOG"},
        {"/opt/sm/REQUEST.LOG", "/opt/sm/REQUEST.LOG"},
    };
    for (const auto& c : cases) {
        // Starting from 99 shows that hostPath itself writes ERROR_SUCCESS instead of leaving the
        // variable alone.
        DWORD error = 99;
        auto host = platform::hostPath(c.win32, error);
        // This must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(host) << c.win32;
        EXPECT_EQ(*host, c.host) << c.win32;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    }
    // The root of a drive exists as on the platform, so "C:\" works as a log folder.
    EXPECT_TRUE(fs::is_directory(machine_.dir() / "drive_c"));

    struct Bad {
        std::string win32;
        DWORD error;
    } bad[] = {{"", ERROR_PATH_NOT_FOUND}, {"\\\\.\\Hwsentry", ERROR_INVALID_NAME}, {"\\\\server\\share\\f", ERROR_BAD_NETPATH}};
    for (const auto& b : bad) {
        DWORD error = 0;
        EXPECT_FALSE(platform::hostPath(b.win32, error)) << b.win32;
        EXPECT_EQ(error, b.error) << b.win32;
    }
}

// The third row holds the hard case: mixed separators, a dot in a folder name and two dots in the
// file name. The row without a dot expects an empty extension, not a missing one.
TEST_F(Files, SplitpathCutsOnBothSeparators) {
    struct Case {
        const char *path, *drive, *dir, *fname, *ext;
    } cases[] = {
        {"C:\\Monitor\\hwwatch.exe", "C:", "\\Monitor\\", "hwwatch", ".exe"},
        {"/opt/sm/bin/hwwatch", "", "/opt/sm/bin/", "hwwatch", ""},
        {"/opt/sm.d\\bin/a.b.log", "", "/opt/sm.d\\bin/", "a.b", ".log"},
        {"REQUEST.LOG", "", "", "REQUEST", ".LOG"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // _splitpath is not told any sizes and assumes these constants, so the arrays must be at
        // least this long.
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char path[_MAX_PATH];
    // The directory already ends in a slash and gets no second one, while "LOG" gains its dot.
    _makepath(path, "", "/opt/sm/bin/", "REQUEST", "LOG");
    EXPECT_STREQ(path, "/opt/sm/bin/REQUEST.LOG");
    _makepath(path, "C:", "\\Monitor", "REQUEST", ".LOG");
    EXPECT_STREQ(path, "C:\\Monitor\\REQUEST.LOG");
    // A null drive or extension counts as absent, just like an empty string.
    _makepath(path, nullptr, "/opt", "x", nullptr);
    EXPECT_STREQ(path, "/opt/x");
    // A directory longer than a path is cut, never written past the buffer.
    std::string longDir(400, 'd');
    // The full text would be 400 characters of directory, a separator and "x.y", 404 in all; the
    // result keeps the first _MAX_PATH - 1 of them.
    _makepath(path, nullptr, longDir.c_str(), "x", "y");
    EXPECT_EQ(std::strlen(path), static_cast<size_t>(_MAX_PATH - 1));
}

// The return value has two meanings. On success it is the length without the terminator; when the
// buffer is too small it is the size needed, terminator included, hence expected.size() + 1.
TEST_F(Files, TempPathIsTheMachinesAndReportsTheSizeNeeded) {
    char buf[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, buf);
    std::string expected = (machine_.dir() / "tmp").string() + "/";
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_EQ(n, expected.size());
    EXPECT_TRUE(fs::is_directory(machine_.dir() / "tmp"));
    char tiny[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), expected.size() + 1);
    EXPECT_EQ(tiny[0], 'x'); // untouched
    // A zero size with a null buffer is the usual way to ask for the size before allocating.
    EXPECT_EQ(GetTempPathA(0, nullptr), expected.size() + 1);
}

TEST_F(Files, TempFileNamesAreCreatedAndUnique) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::set<std::string> names;
    std::set<UINT> numbers;
    for (int i = 0; i < 200; ++i) {
        char name[MAX_PATH];
        UINT n = GetTempFileNameA(dir, "~est", 0, name);
        ASSERT_NE(n, 0u) << GetLastError();
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", n);
        EXPECT_EQ(std::string(name), std::string(dir) + "~es" + hex + ".tmp");
        EXPECT_TRUE(fs::is_regular_file(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        names.insert(name);
        numbers.insert(n);
    }
    EXPECT_EQ(names.size(), 200u);
    EXPECT_EQ(numbers.size(), 200u);
}

// A process killed between making a temporary file and moving it leaves the file; the next
// temporary file of the prefix in the folder removes it once it is a few seconds old, but never one
// that a living process still holds, nor one of another prefix.
TEST_F(Files, ATemporaryFileLeftByAKilledProcessIsRemovedByTheNext) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    auto makeInChild = [&](bool stay, int& toChild) {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid_t pid = fork();
        if (pid == 0) {
            char name[MAX_PATH] = {};
            GetTempFileNameA(dir, "~est", 0, name);
            (void)!::write(up[1], name, sizeof name);
            char c;
            if (stay) (void)!::read(down[0], &c, 1);
            ::kill(::getpid(), SIGKILL);
        }
        char name[MAX_PATH] = {};
        EXPECT_EQ(::read(up[0], name, sizeof name), static_cast<ssize_t>(sizeof name));
        close(up[0]);
        close(up[1]);
        close(down[0]);
        toChild = down[1];
        return std::make_pair(pid, std::string(name));
    };
    auto backdate = [](const std::string& file) {
        struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    int unused = -1;
    auto [killed, left] = makeInChild(false, unused);
    waitpid(killed, nullptr, 0);
    close(unused);
    int holdOn = -1;
    auto [living, held] = makeInChild(true, holdOn);
    std::string other = std::string(dir) + "~ab12.tmp";
    std::ofstream(other).flush();
    std::string young = std::string(dir) + "~es1.tmp";
    std::ofstream(young).flush();
    for (const std::string& f : {left, held, other})
        backdate(f);

    char name[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir, "~est", 0, name), 0u);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(name));

    (void)!::write(holdOn, "x", 1);
    close(holdOn);
    waitpid(living, nullptr, 0);
    // This process's own file is held until it is moved; after the move the name is free again.
    backdate(name);
    char next[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir, "~est", 0, next), 0u);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(name));
    std::string moved = std::string(dir) + "moved.log";
    ASSERT_TRUE(MoveFileExA(next, moved.c_str(), MOVEFILE_REPLACE_EXISTING));
    backdate(moved);
    ASSERT_NE(GetTempFileNameA(dir, "~est", 0, next), 0u);
    EXPECT_TRUE(fs::exists(moved));
}

// Each thread fills its own list, so no lock is needed, and the lists are read only after the
// joins. Four threads with 100 names each must leave 400 different names; picking a name and
// creating its file as separate unguarded steps could let two threads get the same one.
TEST_F(Files, TempFileNamesStayUniqueAcrossThreads) {
    std::vector<std::string> got[4];
    std::vector<std::thread> threads;
    for (auto& list : got)
        threads.emplace_back([&list] {
            for (int i = 0; i < 100; ++i) {
                char name[MAX_PATH];
                if (GetTempFileNameA(".", "t", 0, name)) list.push_back(name);
            }
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (auto& list : got) {
        EXPECT_EQ(list.size(), 100u);
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), 400u);
}

TEST_F(Files, TempFileNameWithANumberOnlyMakesTheName) {
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA("C:\\Temp", "abcdef", 0x1ABCD, name), 0xABCDu);
    EXPECT_STREQ(name, "C:\\Temp\\abcABCD.tmp");
    EXPECT_FALSE(fs::exists(machine_.dir() / "drive_c/Temp/abcABCD.tmp"));
    EXPECT_EQ(GetTempFileNameA("missing", "x", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    std::string longDir(MAX_PATH - 8, 'a');
    EXPECT_EQ(GetTempFileNameA(longDir.c_str(), "x", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

// POSIX rename would silently replace b.txt, so this pins down the Win32 rule: the move fails and
// both files keep their contents. Once the target is deleted, the same move succeeds.
TEST_F(Files, MoveRefusesAnExistingTargetAndKeepsBoth) {
    write("a.txt", "new");
    write("b.txt", "old");
    EXPECT_FALSE(MoveFileA(".\\a.txt", ".\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(read("a.txt"), "new");
    EXPECT_EQ(read("b.txt"), "old");

    ASSERT_TRUE(DeleteFileA(".\\b.txt"));
    ASSERT_TRUE(MoveFileA(".\\a.txt", ".\\b.txt")) << GetLastError();
    EXPECT_FALSE(fs::exists("a.txt"));
    EXPECT_EQ(read("b.txt"), "new");
}

TEST_F(Files, MoveAndDeleteGiveThePlatformsErrors) {
    write("file.txt", "x");
    fs::create_directories("folder");
    write("readonly.txt", "x");
    // On the host, unlink depends on the folder's permissions and not on the file's, so the
    // refusal expected below does not come from the host by itself.
    fs::permissions("readonly.txt", fs::perms::owner_read | fs::perms::group_read);
    // The rows share one folder and run in order. Each call must fail and leave the files as they
    // were, since later rows use file.txt and folder again.
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"delete missing", [] { return DeleteFileA("missing.txt"); }, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [] { return DeleteFileA("nofolder\\x.txt"); }, ERROR_PATH_NOT_FOUND},
        {"delete through a file", [] { return DeleteFileA("file.txt\\x"); }, ERROR_PATH_NOT_FOUND},
        {"delete a folder", [] { return DeleteFileA("folder"); }, ERROR_ACCESS_DENIED},
        {"delete read-only", [] { return DeleteFileA("readonly.txt"); }, ERROR_ACCESS_DENIED},
        {"delete a device", [] { return DeleteFileA("\\\\.\\Hwsentry"); }, ERROR_INVALID_NAME},
        {"delete null", [] { return DeleteFileA(nullptr); }, ERROR_INVALID_PARAMETER},
        {"move missing", [] { return MoveFileA("missing.txt", "y.txt"); }, ERROR_FILE_NOT_FOUND},
        {"move from missing folder", [] { return MoveFileA("nofolder\\x", "y.txt"); }, ERROR_PATH_NOT_FOUND},
        {"move into missing folder", [] { return MoveFileA("file.txt", "nofolder\\y.txt"); }, ERROR_PATH_NOT_FOUND},
        {"move onto a folder", [] { return MoveFileA("file.txt", "folder"); }, ERROR_ALREADY_EXISTS},
    };
    for (const auto& c : cases) {
        // Clears the code left by the previous row, which could otherwise satisfy the check when a
        // call fails without setting one.
        SetLastError(0);
        EXPECT_EQ(c.call(), FALSE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_TRUE(fs::exists("readonly.txt"));
    EXPECT_TRUE(fs::exists("file.txt"));
}

TEST_F(Files, AttributesTellFoldersAndReadOnlyFiles) {
    write("f.txt", "x");
    fs::create_directories("d");
    // Compared as a whole: an ordinary writable file has the archive bit and no other. The checks
    // for folders and read-only files mask one bit and leave the rest open.
    EXPECT_EQ(GetFileAttributesA(".\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA("d") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    fs::permissions("f.txt", fs::perms::owner_read);
    EXPECT_EQ(GetFileAttributesA("f.txt") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA("none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
