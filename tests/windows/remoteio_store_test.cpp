// remoteio's words on Windows are locked with the platform's byte-range locks (its other cases are
// outside/remoteio/tests, run here too).
#include "remoteio.h"

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::filesystem::path storeFolder() {
    char data[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data), S_OK);
    return std::filesystem::path(data) / "System Monitor";
}

struct WriterArgs {
    HANDLE done;
    int result;
};

// A named procedure, not a lambda: a thread procedure is stdcall on 32-bit Windows.
DWORD WINAPI writeWord(LPVOID p) {
    auto* a = static_cast<WriterArgs*>(p);
    a->result = QmxDevWordWrite(0, 2);
    SetEvent(a->done);
    return 0;
}

class RemoteIoStore : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(storeFolder() / "remoteio.words"); }
    void TearDown() override { std::filesystem::remove_all(storeFolder() / "remoteio.words"); }
};

TEST_F(RemoteIoStore, AWriterWaitsForAReadersLock) {
    ASSERT_EQ(QmxDevWordWrite(0, 1), 0);
    HANDLE file = CreateFileA((storeFolder() / "remoteio.words").string().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(LockFileEx(file, 0, 0, 512, 0, &at)); // shared, as a reader holds it
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WriterArgs args{done, -1};
    HANDLE writer = CreateThread(nullptr, 0, writeWord, &args, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(done, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "the writer did not wait";
    OVERLAPPED again{};
    UnlockFileEx(file, 0, 512, 0, &again);
    EXPECT_EQ(WaitForSingleObject(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    WaitForSingleObject(writer, 10000);
    EXPECT_EQ(args.result, 0);
    unsigned v = 0;
    EXPECT_EQ(QmxDevWordRead(0, &v), 0);
    EXPECT_EQ(v, 2u);
    CloseHandle(writer);
    CloseHandle(done);
    CloseHandle(file);
}

} // namespace
