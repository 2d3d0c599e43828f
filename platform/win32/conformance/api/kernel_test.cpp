// Last error, handles, named mutexes, version and module name.
#include "api_test.h"

#include <string>

#include <thread>

namespace {

// Checks that the last error is kept per thread, by setting different values in two threads and
// reading back inside the new one.
TEST(ApiKernel, TheLastErrorBelongsToItsThread) {
    SetLastError(1234);
    // The starting values differ from the expected 0 and 99, so the checks pass only if the thread
    // really ran and wrote both.
    DWORD atStart = 1, afterSet = 0;
    std::thread([&] {
        atStart = GetLastError();
        SetLastError(99);
        afterSet = GetLastError();
    }).join();
    // A new thread starts clean; the join itself may have set this thread's own (success clears it).
    EXPECT_EQ(atStart, 0u);
    EXPECT_EQ(afterSet, 99u);
}

TEST(ApiKernel, ClosingAHandleThatNamesNothingFails) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x12345678))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ApiKernel, ANamedMutexIsFoundAgainUntilItsLastHandleCloses) {
    const std::string name = api_test::uniqueName("mutex");
    // Starts from a nonzero error so the check below proves that creating a new named mutex resets
    // it to ERROR_SUCCESS. Callers rely on this to tell a new mutex from an existing one, since
    // both calls return a valid handle.
    SetLastError(1);
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(opened, nullptr);

    // Three handles now refer to one mutex. The name lives until the last of them closes, so all
    // three must go before the open below can fail.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(opened));
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ApiKernel, AMutexIsOwnedByOneThreadWithACount) {
    HANDLE m = CreateMutexA(nullptr, FALSE, api_test::uniqueName("owner").c_str());
    ASSERT_NE(m, nullptr);
    SetLastError(0);
    // Nobody has waited on the mutex yet, so this thread does not own it and may not release it.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // The owner can wait again without blocking, and each wait raises the count: after these two
    // lines it is 2.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    DWORD elsewhere = 0;
    BOOL releasedElsewhere = TRUE;
    // A zero timeout lets the other thread report that the mutex is taken instead of hanging. The
    // join comes before the releases below, so the mutex is still owned while that thread tries.
    std::thread([&] {
        elsewhere = WaitForSingleObject(m, 0);
        releasedElsewhere = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(elsewhere, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(releasedElsewhere);

    // Two releases undo the two waits and bring the count from 2 to 0; the third finds no
    // ownership left and fails.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_TRUE(CloseHandle(m));
}

TEST(ApiKernel, InitialOwnershipGoesToTheCreatorOnly) {
    const std::string name = api_test::uniqueName("initial");
    HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(m, nullptr);
    HANDLE again = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The creator owns it once: the second call asked for ownership of an existing mutex and, being
    // the same thread, got nothing more.
    EXPECT_TRUE(ReleaseMutex(m));
    // Had the second create added ownership, the count would have been 2 and this release would
    // succeed.
    EXPECT_FALSE(ReleaseMutex(m));
    CloseHandle(again);
    CloseHandle(m);
}

TEST(ApiKernel, GetVersionRefusesARecordOfAnUnknownSize) {
    OSVERSIONINFOA info{};
    // The caller states the record's size in its first field, and the call checks it before
    // filling anything in. With 0 it is refused; with the real size the same record is accepted.
    info.dwOSVersionInfoSize = 0;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(GetVersionExA(&info));
    EXPECT_GE(info.dwMajorVersion, 4u);
}

TEST(ApiKernel, TheModuleNameIsCutToTheBufferAndTerminated) {
    char full[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 4u);
    EXPECT_EQ(std::string(full).size(), length);

    // Room for four characters and a terminator. The name was asserted to be longer than 4, so
    // with its terminator it needs at least 6 bytes and cannot fit.
    char shortBuffer[5];
    SetLastError(0);
    // When the name is cut, the return value is the buffer size, 5 here, and not the length of the
    // full name. A caller detects the cut by comparing the two.
    EXPECT_EQ(GetModuleFileNameA(nullptr, shortBuffer, sizeof shortBuffer),
              static_cast<DWORD>(sizeof shortBuffer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Compares the first four characters only, because the fifth byte is where the platforms
    // differ.
    EXPECT_EQ(std::string(shortBuffer, 4), std::string(full, 4));
    // Windows since Vista ends the cut name within the buffer; Wine copies it whole, unterminated, as
    // the 95 and NT 4 families did.
    if (!api_test::underWine()) {
        EXPECT_EQ(shortBuffer[4], '\0');
    }
}

TEST(ApiKernel, FormatMessageNamesTheSystemsErrors) {
    char text[256];
    // Ignoring inserts leaves placeholders such as %1 in the text as they are, which is needed
    // because no arguments are passed. The returned count leaves out the terminator.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(text).size(), n);
    SetLastError(0);
    // An id with no message text gives a count of 0 and a specific error, so a caller must test
    // the count before using the buffer.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x2FFFFFFF,
                             0, text, sizeof text, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

} // namespace
