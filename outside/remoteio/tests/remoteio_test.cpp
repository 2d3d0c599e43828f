#include "remoteio.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(RemoteIo, WordsStartAtZeroAndKeepTheirLow16Bits) {
    platform::testing::TempMachine machine;
    unsigned v = 0xDEAD;
    EXPECT_EQ(QmxDevWordRead(7, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(QmxDevWordWrite(7, 0x12345678u), 0);
    EXPECT_EQ(QmxDevWordWrite(255, 0xBEEF), 0);
    EXPECT_EQ(QmxDevWordRead(7, &v), 0);
    EXPECT_EQ(v, 0x5678u);
    EXPECT_EQ(QmxDevWordRead(255, &v), 0);
    EXPECT_EQ(v, 0xBEEFu);
    EXPECT_EQ(QmxDevWordRead(6, &v), 0);
    EXPECT_EQ(v, 0u);

    // The store is the machine's file: word n little-endian at offset 2n.
    std::ifstream f(machine.dir() / "remoteio.words", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[14], 0x78);
    EXPECT_EQ(bytes[15], 0x56);
}

// The words are a file of the machine: its owner's alone, or its group's when the machine is
// shared, whatever the umask, and a file of before is tightened; a link in its place is not
// followed.
TEST(RemoteIo, TheWordsFileHasTheMachinesModeAndALinkIsNotFollowed) {
    mode_t umask = ::umask(0);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "machine.group" : "owner only");
        platform::testing::TempMachine machine(
            shared ? "machine.group = " + std::to_string(::getegid()) + "\n" : "");
        std::filesystem::path file = machine.dir() / "remoteio.words";
        EXPECT_EQ(QmxDevWordWrite(1, 2), 0);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, shared ? 0660u : 0600u);
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(QmxDevWordWrite(1, 3), 0);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, shared ? 0660u : 0600u);

        std::filesystem::remove(file);
        std::filesystem::path target = machine.dir() / "someone-elses";
        std::ofstream(target) << "theirs";
        ::chmod(target.c_str(), 0644);
        std::filesystem::create_symlink(target, file);
        EXPECT_NE(QmxDevWordWrite(0, 0x4141), 0);
        std::ifstream in(target);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                  "theirs");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    ::umask(umask);
}

TEST(RemoteIo, RefusesWordsOutsideTheStoreAndAStoreThatCannotBeOpened) {
    platform::testing::TempMachine machine;
    unsigned v = 0;
    EXPECT_NE(QmxDevWordRead(256, &v), 0);
    EXPECT_NE(QmxDevWordWrite(256, 1), 0);
    EXPECT_NE(QmxDevWordRead(0, nullptr), 0);
    // A folder where the file should be: neither reads nor writes succeed.
    std::filesystem::create_directory(machine.dir() / "remoteio.words");
    EXPECT_NE(QmxDevWordRead(0, &v), 0);
    EXPECT_NE(QmxDevWordWrite(0, 1), 0);
}

} // namespace
