// Files as the programs use them: opening with share modes, temporary names, moves and deletes.
#include "api_test.h"

#include <cstdio>
#include <vector>

namespace {

// Ours opens the device namespace only: the system opens no plain file through CreateFileA (its
// files go through the C runtime and the framework's CFile).
constexpr const char* kDevicesOnly = "differs: CreateFileA of a plain file is the platform's alone";

// An empty file made the way the system makes its files, through the C runtime.
void touch(const std::string& p) {
    // Mode "wb" creates the file or empties one already there. A failed open is passed over
    // silently, so it shows up later, when the calling test finds no file.
    if (std::FILE* f = std::fopen(p.c_str(), "wb")) std::fclose(f);
}

// Fixture that keeps a list of the paths a test uses and deletes them afterwards. path() makes up
// and records a name but creates nothing, so a test can also use it for a file that must be
// missing.
class ApiFiles : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs after a failed assertion or a skip too. The results are ignored because a listed
        // file may not have been created, or may already be gone. Files opened through open() do
        // not share deletion, so a test has to close its handles before this point.
        for (const std::string& f : made_)
            DeleteFileA(f.c_str());
    }
    std::string path(const char* what) {
        // The folder already ends with a separator, so the name can be appended directly.
        made_.push_back(api_test::scratchFolder() + api_test::uniqueName(what));
        return made_.back();
    }
    // The default lets others read and write the file while it is open; passing 0 for share
    // refuses every further open until the handle is closed.
    static HANDLE open(const std::string& p, DWORD disposition,
                       DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
        return CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::vector<std::string> made_;
};

TEST_F(ApiFiles, TheTemporaryFolderEndsWithASeparator) {
    std::string folder = api_test::scratchFolder();
    ASSERT_FALSE(folder.empty());
    // The separator is each platform's own: a backslash there, a slash on ours (Linux paths).
    EXPECT_EQ(folder.back(), kOurPlatform ? '/' : '\\');
    EXPECT_NE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(ApiFiles, OpeningAMissingFileAndCreatingAnExistingOneFail) {
    std::string p = path("file");
    SetLastError(0);
    EXPECT_EQ(open(p, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(p.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The lookups of a missing file above run on both platforms. The skip returns from the test
    // body here, and TearDown still follows.
    if (kOurPlatform) GTEST_SKIP() << kDevicesOnly;
    HANDLE h = open(p, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(open(p, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // OPEN_ALWAYS succeeds on an existing file and still sets the last error, so the error is
    // cleared first to prove that this call set it. Its code is ERROR_ALREADY_EXISTS, while the
    // failed CREATE_NEW above gives ERROR_FILE_EXISTS.
    SetLastError(0);
    h = open(p, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
}

TEST_F(ApiFiles, AFileOpenedWithoutSharingCannotBeOpenedAgain) {
    if (kOurPlatform) GTEST_SKIP() << kDevicesOnly;
    std::string p = path("shared");
    HANDLE first = open(p, CREATE_ALWAYS, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_EQ(open(p, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The refusal lasts as long as the unshared handle, so the same open succeeds once it is
    // closed.
    CloseHandle(first);
    HANDLE again = open(p, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(ApiFiles, ATemporaryFileNameIsNewAndMadeAtOnce) {
    std::string folder = api_test::scratchFolder();
    char first[MAX_PATH], second[MAX_PATH];
    // A unique number of 0 makes the system pick the name and create the file at once. That is why
    // the second call cannot return the same name, and why both files are recorded for deletion.
    ASSERT_NE(GetTempFileNameA(folder.c_str(), "api", 0, first), 0u);
    made_.push_back(first);
    ASSERT_NE(GetTempFileNameA(folder.c_str(), "api", 0, second), 0u);
    made_.push_back(second);
    EXPECT_STRNE(first, second);
    EXPECT_NE(GetFileAttributesA(first), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(std::string(first).find("api"), std::string::npos);
    EXPECT_EQ(std::string(first).substr(std::string(first).size() - 4), ".tmp");
}

TEST_F(ApiFiles, AMoveKeepsAnExistingTargetUnlessAskedToReplaceIt) {
    std::string from = path("from"), to = path("to");
    touch(from);
    touch(to);
    SetLastError(0);
    EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The refused move left both files in place, so the source is still there to replace the
    // target.
    EXPECT_TRUE(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesA(from.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA(to.c_str()));
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(to.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
