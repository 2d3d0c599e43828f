#include "remoteio.h"

#include "platform/testing/temp_machine.h"

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Where the words are kept: the machine's file, on Windows the machine's program data.
std::filesystem::path storeFile(const platform::testing::TempMachine& machine) {
#ifdef _WIN32
    (void)machine;
    char data[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data);
    return std::filesystem::path(data) / "System Monitor" / "remoteio.words";
#else
    return machine.dir() / "remoteio.words";
#endif
}

// A fresh machine without a store (on Windows the program data outlives a machine).
struct Store {
    Store() { std::filesystem::remove_all(storeFile(machine)); }
    ~Store() { std::filesystem::remove_all(storeFile(machine)); }
    platform::testing::TempMachine machine;
};

TEST(RemoteIo, WordsStartAtZeroAndKeepTheirLow16Bits) {
    Store store;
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

    // The store is one file: word n little-endian at offset 2n.
    std::ifstream f(storeFile(store.machine), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes[14], 0x78);
    EXPECT_EQ(bytes[15], 0x56);
}

#ifndef _WIN32 // the machine folder's modes and links are the Linux store's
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
#endif

TEST(RemoteIo, RefusesWordsOutsideTheStoreAndAStoreThatCannotBeOpened) {
    Store store;
    unsigned v = 0;
    EXPECT_NE(QmxDevWordRead(256, &v), 0);
    EXPECT_NE(QmxDevWordWrite(256, 1), 0);
    EXPECT_NE(QmxDevWordRead(0, nullptr), 0);
    // A folder where the file should be: neither reads nor writes succeed.
    std::filesystem::create_directories(storeFile(store.machine));
    EXPECT_NE(QmxDevWordRead(0, &v), 0);
    EXPECT_NE(QmxDevWordWrite(0, 1), 0);
}

} // namespace
