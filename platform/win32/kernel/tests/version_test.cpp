/*
 * Checks what a program learns about the machine it runs on: the Windows version, the device
 * routing and its own path. The version tests write a machine.conf through TempMachine, call
 * GetVersionExA and compare the fields. The malformed ones feed bad text both to
 * MachineSettings::load, which must throw, and to GetVersionExA, which must fail with one line on
 * stderr. The remaining tests cover a settings file that is absent and the truncation of
 * GetModuleFileNameA.
 */
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

using platform::testing::TempMachine;

// The text of a machine.conf and the version fields a program must then read.
struct VersionCase {
    const char* conf;
    DWORD platformId, major, minor, build;
    const char* csd;
};

// googletest finds this by argument-dependent lookup and prints the settings text for a failing
// case instead of raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.conf << '"'; }

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, ComesFromTheMachine) {
    const VersionCase& c = GetParam();
    TempMachine machine(c.conf);
    OSVERSIONINFOA info;
    // Filling the struct with 0x5A makes a field that the call leaves unwritten fail its
    // comparison, and a missing terminator in szCSDVersion show up.
    std::memset(&info, 0x5A, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    // Five DWORDs and 128 characters: 5 * 4 + 128 = 148.
    EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(info.dwPlatformId, c.platformId);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
    EXPECT_EQ(info.dwBuildNumber, c.build);
    EXPECT_STREQ(info.szCSDVersion, c.csd);
}

// Packed build numbers are major << 24, minor << 16 and the build: 4, 10 and 2222 (0x08AE) give
// 0x040A08AE, and 4, 0 and 950 (0x03B6) give 0x040003B6. The last two cases also run a comment
// line, blank lines and uneven spaces through the parser.
INSTANTIATE_TEST_SUITE_P(
    Families, Version,
    ::testing::Values(
        // The default machine is of the NT family.
        VersionCase{"", VER_PLATFORM_WIN32_NT, 5, 1, 2600, ""},
        VersionCase{"os.platform = 2\nos.major = 4\nos.minor = 0\nos.build = 1381\nos.csd = Service Pack 6\n",
                    VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"},
        // The 95 family keeps major and minor in the high word of the build number.
        VersionCase{"# a 98 box\nos.platform = 1\nos.major = 4\nos.minor = 10\nos.build = 2222\n",
                    VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A08AE, ""},
        VersionCase{"  os.platform=1  \n\nos.major =4\nos.minor= 0\nos.build = 950\n", VER_PLATFORM_WIN32_WINDOWS, 4,
                    0, 0x040003B6, ""}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return "conf" + std::to_string(info.index); });

// Settings text that must be refused, and a fragment the error message must contain.
struct BadConf {
    const char* text;
    const char* says;
};

void PrintTo(const BadConf& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class MalformedMachine : public ::testing::TestWithParam<BadConf> {};

TEST_P(MalformedMachine, GivesOneLineNamingTheFile) {
    TempMachine machine(GetParam().text);
    const std::string file = (machine.dir() / "machine.conf").string();
    try {
        platform::MachineSettings::load(machine.dir() / "machine.conf");
        // Reached only when load() returns instead of throwing.
        FAIL() << "accepted: " << GetParam().text;
    } catch (const platform::MachineError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // GetVersionExA fails rather than inventing an identity, and says why once on stderr.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ::testing::internal::CaptureStderr();
    // Called twice so that the newline count below shows that the second failure stays silent.
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_FALSE(GetVersionExA(&info));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_NE(err.find(file), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Lines that cannot be split into key and value are reported by line number, as ":2:" for the
// second line; bad values are reported by their key. Platform 3 is refused, while 1 and 2 are
// accepted above.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedMachine,
                         ::testing::Values(BadConf{"os.platform = 2\nthis line has no equals sign\n", ":2:"},
                                           BadConf{"= value without a key\n", ":1:"},
                                           BadConf{"os.major = five\n", "os.major"},
                                           BadConf{"os.build = -1\n", "os.build"},
                                           BadConf{"os.platform = 3\n", "os.platform"}),
                         [](const ::testing::TestParamInfo<BadConf>& info) {
                             return "conf" + std::to_string(info.index);
                         });

TEST(MachineSettings, UnreadableFileIsNamed) {
    TempMachine machine;
    // The folder does not exist either, so load() must throw with the path in its message rather
    // than fall back to defaults.
    auto missing = machine.dir() / "nowhere" / "machine.conf";
    try {
        platform::MachineSettings::load(missing);
        FAIL();
    } catch (const platform::MachineError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos);
    }
}

TEST(MachineSettings, DeviceRoutingPrefersTheExactNameThenTheLongestPrefix) {
    // "scsi12:" matches three patterns, and scsi1* wins as the longest, giving hwsim; "scsi0:"
    // matches scsi* and gets none. "PhysicalDrive0" is left with the catch-all, and Hwsentry has
    // an exact entry that beats it.
    TempMachine machine("device.* = hwsim\ndevice.scsi* = none\ndevice.scsi1* = hwsim\ndevice.Hwsentry = none\n");
    auto s = platform::machineSettings();
    EXPECT_EQ(s.deviceBackend("Hwsentry"), "none");
    EXPECT_EQ(s.deviceBackend("scsi0:"), "none");
    EXPECT_EQ(s.deviceBackend("scsi12:"), "hwsim");
    EXPECT_EQ(s.deviceBackend("PhysicalDrive0"), "hwsim");
}

TEST(MachineDir, IsCreatedWithADefaultSettingsFile) {
    TempMachine machine;
    // Removed after TempMachine has set the machine up, so the file found below must have been
    // written by the platform.
    std::filesystem::remove(machine.dir() / "machine.conf");
    platform::reloadMachineSettings();
    EXPECT_EQ(platform::machineDir(), machine.dir());
    EXPECT_TRUE(std::filesystem::exists(machine.dir() / "machine.conf"));
    // 2 is VER_PLATFORM_WIN32_NT, the family of a machine without settings.
    EXPECT_EQ(platform::machineSettings().os().platformId, 2u);
}

TEST(ModuleFileName, IsTheProgramsPathAndTruncatesLikeThePlatform) {
    char expected[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed array and the spare byte supply it.
    ASSERT_GT(readlink("/proc/self/exe", expected, sizeof expected - 1), 0);
    char path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_EQ(n, std::strlen(expected));
    EXPECT_STREQ(path, expected);

    char small[8];
    std::memset(small, 'x', sizeof small);
    // A path that does not fit returns the buffer size, here 8, and leaves 7 characters and a
    // terminator. The fill of 'x' shows that the terminator was really written.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), std::string(expected, 7));
}

} // namespace
