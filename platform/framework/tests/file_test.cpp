// CFile and CStdioFile as the monitor's logs use them: open modes, text line ends, seeking, errors.
#include "framework/file.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A fresh fixture, and so a fresh TempMachine, is built for each test. The helpers take names
// relative to the machine's folder and go through standard streams in binary mode, so the bytes on
// disk are checked without relying on the class under test.
class FileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (machine_.dir() / name).string(); }
    // A file that cannot be opened also reads as "", so an empty result alone does not show that
    // the file exists.
    std::string read(const std::string& name) const {
        std::ifstream in(machine_.dir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The unnamed stream closes at the end of the statement, which puts the text on disk before a
    // test opens the file.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(machine_.dir() / name, std::ios::binary) << text;
    }
    platform::testing::TempMachine machine_;
};

TEST_F(FileTest, TextFormWritesAndReadsCarriageReturnLineFeed) {
    CStdioFile f;
    ASSERT_TRUE(f.Open(path("REQUEST.LOG").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    f.WriteString("2005/03/29  12:06  from:192.168.0.5  request:FORCE REBOOT\n");
    f.WriteString("second\n");
    f.Close();
    // Asked after Close, so the check covers both writes and the closing itself.
    EXPECT_EQ(f.GetError(), 0u);
    // "second\n" is 7 characters and takes 8 bytes in the file, because its "\n" is stored as
    // "\r\n".
    EXPECT_EQ(read("REQUEST.LOG"), "2005/03/29  12:06  from:192.168.0.5  request:FORCE REBOOT\r\nsecond\r\n");

    // Reading gives the lines without their ends; a last line without one still counts.
    write("in.log", "one\r\n\r\ntwo\r\nlast");
    ASSERT_TRUE(f.Open(path("in.log").c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    CString line;
    while (f.ReadString(line)) lines.push_back(line.str());
    // The blank second line is an entry of its own, so a caller must stop on the FALSE result and
    // not on empty text.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "last"}));
    EXPECT_FALSE(f.ReadString(line));
    f.Close();

    // The buffer form keeps the "\n" and cuts at the buffer's size.
    ASSERT_TRUE(f.Open(path("in.log").c_str(), CFile::modeRead));
    // Four bytes hold three characters and the terminator, so "one" just fits and its line end
    // stays unread.
    char buf[4];
    EXPECT_STREQ(f.ReadString(buf, sizeof buf), "one");
    // The rest of the first line arrives alone as "\n". The "\r" is gone although Open was given
    // neither typeText nor typeBinary, so text is the default form.
    EXPECT_STREQ(f.ReadString(buf, sizeof buf), "\n");
}

TEST_F(FileTest, BinaryFormKeepsBytesAsWritten) {
    CStdioFile f;
    ASSERT_TRUE(f.Open(path("20051206_0.log").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    // The caller supplies whole "\r\n" pairs here; the text form's translation would make "\r\r\n"
    // of them.
    f.WriteString("MODEL\r\n\r\n12:00:00,1,2\r\n");
    f.Close();
    EXPECT_EQ(read("20051206_0.log"), "MODEL\r\n\r\n12:00:00,1,2\r\n");
}

TEST_F(FileTest, NoTruncateAppendsAfterSeekToEnd) {
    write("day.log", "MODEL\r\n");
    CStdioFile f;
    // modeNoTruncate keeps the 7 bytes already there, but does not append by itself: without
    // SeekToEnd the write would start over "MODEL".
    ASSERT_TRUE(f.Open(path("day.log").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeBinary));
    EXPECT_EQ(f.GetLength(), 7u);
    EXPECT_EQ(f.SeekToEnd(), 7u);
    f.WriteString("\r\nblock\r\n");
    // The 7 old bytes plus the 9 of "\r\nblock\r\n" give 16.
    EXPECT_EQ(f.GetPosition(), 16u);
    f.Close();
    EXPECT_EQ(read("day.log"), "MODEL\r\n\r\nblock\r\n");

    // Without modeNoTruncate, modeCreate starts the file anew.
    ASSERT_TRUE(f.Open(path("day.log").c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(f.GetLength(), 0u);
    f.Close();
    EXPECT_EQ(read("day.log"), "");

    // modeCreate | modeNoTruncate | modeRead creates a missing log and reads an existing one.
    ASSERT_TRUE(f.Open(path("new.log").c_str(), CFile::modeRead | CFile::modeCreate | CFile::modeNoTruncate));
    CString line;
    // The file was just created empty, so Open succeeds and the first read already reports the
    // end.
    EXPECT_FALSE(f.ReadString(line));
    f.Close();
    // Looks at the file system directly, since read() gives "" for a missing file too.
    EXPECT_TRUE(fs::exists(machine_.dir() / "new.log"));
}

TEST_F(FileTest, ReadWriteSwitchesDirectionAtTheSamePlace) {
    write("rw.txt", "abcdef");
    CFile f;
    ASSERT_TRUE(f.Open(path("rw.txt").c_str(), CFile::modeReadWrite));
    char buf[3] = {};
    EXPECT_EQ(f.Read(buf, 2), 2u);
    // Reading "ab" left the place at 2, so "XY" replaces "cd" and the next read starts at 4 with
    // "ef". A C stream would need a seek between the two directions; callers of CFile make none.
    f.Write("XY", 2);
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    // Goes back behind bytes already read and written; offset 1 must give 'b'.
    EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
    EXPECT_EQ(f.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'b');
    f.Close();
    EXPECT_EQ(read("rw.txt"), "abXYef");
}

TEST_F(FileTest, OpenFailuresNameTheCause) {
    // The folder has to exist, so that opening it is refused as access denied and not as not
    // found.
    fs::create_directories(machine_.dir() / "folder");
    // One failure is reported three ways that must agree: the exception's cause, its system error
    // and the thread's last error.
    struct Case {
        std::string name;
        UINT flags;
        int cause;
        LONG error;
    } cases[] = {
        {path("missing.log"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {path("nofolder/x.log"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {path("folder"), CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        {"\\\\.\\Hwsentry", CFile::modeRead, CFileException::badPath, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        // New objects for each case keep one failure's state from passing for the next one's.
        CStdioFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.name.c_str(), c.flags, &e)) << c.name;
        EXPECT_EQ(e.m_cause, c.cause) << c.name;
        EXPECT_EQ(e.m_lOsError, c.error) << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.name;
        EXPECT_FALSE(f.IsOpen());
    }
}

TEST_F(FileTest, WriteFailuresAreKeptNotThrown) {
    write("ro.txt", "x");
    CStdioFile f;
    ASSERT_TRUE(f.Open(path("ro.txt").c_str(), CFile::modeRead));
    f.WriteString("refused\n");
    // Only a non-zero error is required; the file's content below shows that nothing was written.
    EXPECT_NE(f.GetError(), 0u);
    f.Close();
    EXPECT_EQ(read("ro.txt"), "x");

    // Never opened, so the write has no file behind it and must leave ERROR_INVALID_HANDLE instead
    // of throwing.
    CStdioFile closed;
    closed.WriteString("x");
    EXPECT_EQ(closed.GetError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, Win32PathsReachTheMachinesDrive) {
    CStdioFile f;
    ASSERT_TRUE(f.Open("C:\\20051206_0.log", CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    f.WriteString("x");
    f.Close();
    // The root of C: is the drive_c folder inside the machine's folder, so the same file is found
    // by its host path.
    EXPECT_EQ(read("drive_c/20051206_0.log"), "x");
}

} // namespace
