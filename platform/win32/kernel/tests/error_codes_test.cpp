// The exact error codes the system relies on, one row per case.
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using platform::testing::TempMachine;

// One row of the table. Results are widened to DWORD_PTR so that handles, BOOLs and wait results
// fit the same field and can be compared alike.
struct ErrorCase {
    const char* what;
    std::function<DWORD_PTR(TempMachine&)> call; // returns the call's result, widened
    DWORD_PTR failed;                            // the result that means failure
    DWORD error;
};

// Registers the name before opening it, so the open has a device to find. The caller owns the
// handle and closes it.
HANDLE openDevice(TempMachine& m, const char* name = "Hwsentry") {
    m.useRecordingDevice().addDevice(name);
    return CreateFileA((std::string("\\\\.\\") + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Buffers and count pointer are all valid here, which leaves the handle as the one thing that can
// be refused.
DWORD_PTR ioctl(HANDLE h) {
    BYTE in[4] = {}, out[4] = {};
    DWORD n = 99;
    return DeviceIoControl(h, 0x222000, in, sizeof in, out, sizeof out, &n, nullptr);
}

// GetVersionExA accepts only the exact size of the record, 148 bytes, so the rows with 147 and 149
// probe one byte to either side.
DWORD_PTR versionWithSize(DWORD size) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = size;
    return GetVersionExA(&info);
}

// GoogleTest finds this by argument-dependent lookup and prints the row's description instead of
// its raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

// Not constexpr, because a reinterpret_cast is not allowed in a constant expression.
const auto kInvalid = reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE);

class ErrorCodes : public ::testing::TestWithParam<ErrorCase> {};

// Each row runs on a fresh machine with a virtual clock, so no device, setting or sleep carries
// over from the row before.
TEST_P(ErrorCodes, FailWithThePlatformsCode) {
    TempMachine machine;
    machine.useVirtualClock();
    const ErrorCase& c = GetParam();
    // A marker that no row expects: a call that fails without setting the last error is caught by
    // the second check.
    SetLastError(0xDEAD);
    // The call must run before GetLastError is read, so the two checks cannot change places.
    EXPECT_EQ(c.call(machine), c.failed) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodes,
    ::testing::Values(
        ErrorCase{"missing device",
                  [](TempMachine& m) {
                      // The recording device is in use but has no device added, so the name is
                      // looked up and not found.
                      m.useRecordingDevice();
                      return reinterpret_cast<DWORD_PTR>(
                          CreateFileA("\\\\.\\Hwsentry", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                  },
                  kInvalid, ERROR_FILE_NOT_FOUND},
        ErrorCase{"device routed nowhere by the machine",
                  [](TempMachine& m) {
                      // Here the settings, not an absent device, make the open fail, yet the
                      // program must see the same code.
                      m.writeSettings("device.* = none\n");
                      return reinterpret_cast<DWORD_PTR>(
                          CreateFileA("\\\\.\\Hwsentry", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                  },
                  kInvalid, ERROR_FILE_NOT_FOUND},
        ErrorCase{"plain path instead of a device",
                  [](TempMachine&) {
                      return reinterpret_cast<DWORD_PTR>(
                          CreateFileA("C:\\Hwsentry", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                  },
                  kInvalid, ERROR_FILE_NOT_FOUND},
        ErrorCase{"closed device handle",
                  [](TempMachine& m) {
                      HANDLE h = openDevice(m);
                      CloseHandle(h);
                      // The handle was valid a moment ago, so this checks that closing it really
                      // takes it out of use.
                      return ioctl(h);
                  },
                  FALSE, ERROR_INVALID_HANDLE},
        ErrorCase{"handle closed twice",
                  [](TempMachine& m) {
                      HANDLE h = openDevice(m);
                      CloseHandle(h);
                      return static_cast<DWORD_PTR>(CloseHandle(h));
                  },
                  FALSE, ERROR_INVALID_HANDLE},
        ErrorCase{"INVALID_HANDLE_VALUE to DeviceIoControl", [](TempMachine&) { return ioctl(INVALID_HANDLE_VALUE); },
                  FALSE, ERROR_INVALID_HANDLE},
        ErrorCase{"mutex handle to DeviceIoControl",
                  [](TempMachine&) {
                      // A live handle of the wrong kind must give the same error as one that does
                      // not exist.
                      HANDLE h = CreateMutexA(nullptr, FALSE, "kind");
                      DWORD_PTR r = ioctl(h);
                      // CloseHandle may change the last error, so the code under test is saved
                      // before the clean-up and put back for the check in the test body. The rows
                      // below that close a handle do the same.
                      DWORD e = GetLastError();
                      CloseHandle(h);
                      SetLastError(e);
                      return r;
                  },
                  FALSE, ERROR_INVALID_HANDLE},
        ErrorCase{"device handle to ReleaseMutex",
                  [](TempMachine& m) {
                      HANDLE h = openDevice(m);
                      DWORD_PTR r = ReleaseMutex(h);
                      DWORD e = GetLastError();
                      CloseHandle(h);
                      SetLastError(e);
                      return r;
                  },
                  FALSE, ERROR_INVALID_HANDLE},
        ErrorCase{"device handle to WaitForSingleObject",
                  [](TempMachine& m) {
                      HANDLE h = openDevice(m);
                      // With a timeout of 0 a wrongly accepted handle would return at once instead
                      // of hanging the test.
                      DWORD_PTR r = WaitForSingleObject(h, 0);
                      DWORD e = GetLastError();
                      CloseHandle(h);
                      SetLastError(e);
                      return r;
                  },
                  WAIT_FAILED, ERROR_INVALID_HANDLE},
        ErrorCase{"device call without a count pointer",
                  [](TempMachine& m) {
                      HANDLE h = openDevice(m);
                      BYTE out[4];
                      // The handle and the output buffer are good; what is wrong is that neither a
                      // count pointer nor an OVERLAPPED is given.
                      DWORD_PTR r = DeviceIoControl(h, 1, nullptr, 0, out, sizeof out, nullptr, nullptr);
                      DWORD e = GetLastError();
                      CloseHandle(h);
                      SetLastError(e);
                      return r;
                  },
                  FALSE, ERROR_INVALID_PARAMETER},
        ErrorCase{"mutex that no process holds",
                  [](TempMachine&) {
                      // Opening never creates: a name exists only while some process holds a
                      // handle of it, and no one has created this one.
                      return reinterpret_cast<DWORD_PTR>(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "nobody"));
                  },
                  0, ERROR_FILE_NOT_FOUND},
        ErrorCase{"release of a mutex not owned",
                  [](TempMachine&) {
                      // Created without initial ownership, so its count is 0 and release refuses
                      // even the thread that made it.
                      HANDLE h = CreateMutexA(nullptr, FALSE, "unowned");
                      DWORD_PTR r = ReleaseMutex(h);
                      DWORD e = GetLastError();
                      CloseHandle(h);
                      SetLastError(e);
                      return r;
                  },
                  FALSE, ERROR_NOT_OWNER},
        ErrorCase{"OSVERSIONINFOA size 0", [](TempMachine&) { return versionWithSize(0); }, FALSE,
                  ERROR_INSUFFICIENT_BUFFER},
        ErrorCase{"OSVERSIONINFOA size 147", [](TempMachine&) { return versionWithSize(147); }, FALSE,
                  ERROR_INSUFFICIENT_BUFFER},
        ErrorCase{"OSVERSIONINFOA size 149", [](TempMachine&) { return versionWithSize(149); }, FALSE,
                  ERROR_INSUFFICIENT_BUFFER},
        ErrorCase{"GetVersionExA without a record", [](TempMachine&) { return DWORD_PTR(GetVersionExA(nullptr)); },
                  FALSE, ERROR_INSUFFICIENT_BUFFER},
        ErrorCase{"module handle other than the program",
                  [](TempMachine&) {
                      char path[MAX_PATH];
                      // Any handle but null is refused before the buffer is looked at, so the
                      // value itself does not matter.
                      return DWORD_PTR(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1234), path, sizeof path));
                  },
                  0, ERROR_MOD_NOT_FOUND}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return "case" + std::to_string(info.index); });

// Checks both directions: the new thread must not see the caller's error, and what it sets must
// not leak back.
TEST(LastError, BelongsToEachThread) {
    SetLastError(ERROR_BUSY);
    DWORD seenByOther = 0;
    // The join makes sure the other thread has already set its own error, and makes its write to
    // seenByOther visible, before the checks below.
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
}

} // namespace
