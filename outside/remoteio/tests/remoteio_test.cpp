/*
 * Checks the word store through its two C functions, with a temporary machine per test, and looks
 * at the file itself for the byte layout.
 */
#include "remoteio.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(RemoteIo, WordsStartAtZeroAndKeepTheirLow16Bits) {
    platform::testing::TempMachine machine;
    // A nonzero start value shows that the read really stores its zero.
    unsigned v = 0xDEAD;
    EXPECT_EQ(QmxDevWordRead(7, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(QmxDevWordWrite(7, 0x12345678u), 0);
    // The last word sits at offset 510, so this write stretches the file to the 512 bytes checked
    // below.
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
    // Word 7 starts at offset 14: 0x5678 is stored as 0x78, then 0x56.
    EXPECT_EQ(bytes[14], 0x78);
    EXPECT_EQ(bytes[15], 0x56);
}

TEST(RemoteIo, RefusesWordsOutsideTheStoreAndAStoreThatCannotBeOpened) {
    platform::testing::TempMachine machine;
    unsigned v = 0;
    EXPECT_NE(QmxDevWordRead(256, &v), 0);
    EXPECT_NE(QmxDevWordWrite(256, 1), 0);
    EXPECT_NE(QmxDevWordRead(0, nullptr), 0);
    // A folder where the file should be: neither reads nor writes succeed.
    std::filesystem::create_directory(machine.dir() / "remoteio.words");
    // A folder opens for reading, so this fails at the pread; the write fails sooner, as a folder
    // cannot be opened for writing.
    EXPECT_NE(QmxDevWordRead(0, &v), 0);
    EXPECT_NE(QmxDevWordWrite(0, 1), 0);
}

} // namespace
