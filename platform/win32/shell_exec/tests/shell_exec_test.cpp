// ShellExecuteA: where a program is found, how its parameters arrive, and the small error numbers.
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Turns the handle back into the number it carries, so it can be compared with 32 and the SE_ERR
// values.
INT_PTR code(HINSTANCE h) { return reinterpret_cast<INT_PTR>(h); }

// Gives each test a fresh machine with an empty "programs" folder, which mostly serves as the
// directory argument and so is where the probe leaves its report.
class ShellExec : public ::testing::Test {
protected:
    void SetUp() override {
        programs_ = machine_.dir() / "programs";
        fs::create_directories(programs_);
    }
    // The probe under another name, as the program a caller asks for (a link, so that it still
    // finds its libraries beside itself).
    fs::path install(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::create_symlink(SPAWN_PROBE_PATH, folder / name);
        return folder / name;
    }
    // Bounded wait for the probe's report in `folder`.
    static std::string report(const fs::path& folder) {
        // Up to 500 tries 10 ms apart, about five seconds, then an empty string that fails the
        // caller's comparison. The probe renames its finished file into place, so a file that
        // opens is already complete.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(folder / "probe.out");
            if (in) return std::string(std::istreambuf_iterator<char>(in), {});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    platform::testing::TempMachine machine_;
    fs::path programs_;
};

TEST_F(ShellExec, RunsTheProgramOfTheDirectoryWithoutItsExeAndSplitsParameters) {
    install(programs_, "mrview");
    std::string dir = programs_.string();
    INT_PTR rc = code(ShellExecuteA(nullptr, "open", "mrview.exe", "one \"two three\" a\\\"b c:\\dir\\", dir.c_str(), SW_SHOWNORMAL));
    ASSERT_GT(rc, 32);
    EXPECT_EQ(report(programs_), "cwd=" + dir + "\nmachine=" + machine_.dir().string() +
                                     "\narg=one\narg=two three\narg=a\"b\narg=c:\\dir\\\n");
}

TEST_F(ShellExec, FindsAProgramBesideTheRunningOne) {
    // The probe is built beside this test program; the directory only gives the working folder.
    std::string name = fs::path(SPAWN_PROBE_PATH).filename().string() + ".exe";
    std::string dir = programs_.string();
    // Nothing was installed in the directory, so the search must go on to the folder of the
    // running program.
    ASSERT_GT(code(ShellExecuteA(nullptr, "open", name.c_str(), "beside", dir.c_str(), SW_SHOWNORMAL)), 32);
    EXPECT_NE(report(programs_).find("arg=beside\n"), std::string::npos);
}

TEST_F(ShellExec, FindsAProgramInTheMachinesShellPath) {
    fs::path elsewhere = machine_.dir() / "bin";
    install(elsewhere, "viewer");
    // The missing folder comes first in the list, so the test also shows that the search passes
    // over it.
    machine_.writeSettings(platform::MachineSettings::defaultText() + "shell.path = /nonexistent;" + elsewhere.string() + "\n");
    std::string work = programs_.string();
    // Letter case counts on this file system.
    EXPECT_EQ(code(ShellExecuteA(nullptr, "open", "VIEWER.EXE", nullptr, work.c_str(), SW_SHOWNORMAL)), SE_ERR_FNF);
    // No operation means "open".
    ASSERT_GT(code(ShellExecuteA(nullptr, nullptr, "viewer.exe", "", work.c_str(), SW_SHOWNORMAL)), 32);
    // The program lies in another folder, yet it runs in the directory that was passed.
    EXPECT_NE(report(programs_).find("cwd=" + work + "\n"), std::string::npos);
}

TEST_F(ShellExec, FailsWithThePlatformsSmallNumbers) {
    // A newly written file has no execute permission, which the "not executable" case relies on.
    std::ofstream(programs_ / "notes.txt") << "not a program";
    fs::create_directories(programs_ / "folder.exe");
    std::string dir = programs_.string();
    std::string noteFile = (programs_ / "notes.txt").string();
    // The cases hold plain pointers into dir and noteFile, so both strings must live as long as
    // the table.
    struct Case {
        const char* what;
        const char* operation;
        const char* file;
        const char* directory;
        INT_PTR expected;
        DWORD error;
    } cases[] = {
        {"missing program", "open", "mrview.exe", dir.c_str(), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"a folder is no program", "open", "folder.exe", dir.c_str(), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"missing directory", "open", "mrview.exe", "nowhere\\", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        {"path through a missing folder", "open", "nowhere\\mrview.exe", dir.c_str(), SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        {"not executable", "open", noteFile.c_str(), nullptr, SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED},
        {"other operation", "print", "mrview.exe", dir.c_str(), SE_ERR_NOASSOC, ERROR_NOT_SUPPORTED},
        {"no file", "open", "", dir.c_str(), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared each time, so that an error left by the previous case cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(code(ShellExecuteA(nullptr, c.operation, c.file, nullptr, c.directory, SW_SHOWNORMAL)), c.expected) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(ShellExec, TheFileNameIsDataNotACommand) {
    install(programs_, "probe");
    std::string dir = programs_.string();
    // The whole text is taken as one file name, and no file of that name exists although "probe"
    // does.
    EXPECT_EQ(code(ShellExecuteA(nullptr, "open", "probe; touch hacked", nullptr, dir.c_str(), SW_SHOWNORMAL)), SE_ERR_FNF);
    // Parameters with shell syntax arrive as plain words.
    ASSERT_GT(code(ShellExecuteA(nullptr, "open", "probe", "$(touch hacked) `x` ;|&", dir.c_str(), SW_SHOWNORMAL)), 32);
    // Blanks alone split the text, so "$(touch hacked)" arrives as two arguments.
    EXPECT_NE(report(programs_).find("arg=$(touch\narg=hacked)\narg=`x`\narg=;|&\n"), std::string::npos);
    // Checked only after the report has arrived, when the program has certainly run.
    EXPECT_FALSE(fs::exists(programs_ / "hacked"));
}

} // namespace
