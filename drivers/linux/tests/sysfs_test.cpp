#include "host_fixture.h"
#include "sysfs.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace hwhost {
namespace {

using testing::writeFile;

// The owner keeps an attribute's text whole (a label may hold blanks); the disks take the one
// value of the first line. Both come from the same read.
TEST(SysfsReader, WholeTextAndFirstLine) {
    platform::testing::TempMachine machine;
    struct Case {
        const char* text;
        const char* whole;
        const char* line;
    } cases[] = {
        {"42\n", "42", "42"},
        {"42", "42", "42"},
        {"  CPU Temp \n", "  CPU Temp ", "CPU Temp"},
        {"    1234  0 0\r\n\n", "    1234  0 0", "1234  0 0"},
        {"idle\nrecover\n", "idle\nrecover", "idle"},
        {"\n", "", ""},
        {"", "", ""},
    };
    const fs::path file = machine.dir() / "attribute";
    for (const Case& c : cases) {
        writeFile(file, c.text);
        EXPECT_EQ(readAttribute(file), std::optional<std::string>(c.whole)) << c.text;
        EXPECT_EQ(readAttributeLine(file), std::optional<std::string>(c.line)) << c.text;
    }
}

// A file that cannot be read gives nothing, with the reason in errno (ENODEV from a device that
// went away reaches the caller the same way as EISDIR here).
TEST(SysfsReader, UnreadableGivesNothingWithErrno) {
    platform::testing::TempMachine machine;
    errno = 0;
    EXPECT_FALSE(readAttribute(machine.dir() / "missing"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(readAttributeLine(machine.dir() / "missing"));
    errno = 0;
    EXPECT_FALSE(readAttribute(machine.dir()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(readAttributeLine(machine.dir()));
}

} // namespace
} // namespace hwhost
