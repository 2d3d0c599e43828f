// No C++ exception leaves a Win32 function: running out of memory inside one gives its failure
// result and the error code, and the next call works as before.
#include "platform/guard.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>
#include <winsock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(__GNUC__) && !defined(__clang__)
// The replacement pairs malloc with free throughout; GCC sees only free after an inlined new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Allocations of the calling thread fail while this is set. The replacement below is the whole
// program's, so the platform library's allocations come here too.
thread_local bool t_failAllocations = false;
} // namespace

// The flag is tested before malloc, so a failing thread gets bad_alloc whatever the size. A size
// of 0 becomes 1 because malloc(0) may return null, which would be mistaken for exhausted memory.
void* operator new(std::size_t size) {
    if (t_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Going through the single-object form makes array allocations obey the flag too.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may pick the sized forms, so they are replaced as well: memory that came from
// malloc has to end in free whichever form is called.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using platform::testing::TempMachine;

// A text too long to be kept without an allocation of its own.
const char kLongText[] = "a window text longer than any short string buffer";

LRESULT CALLBACK plainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProcA(h, msg, w, l);
}

// Holds what the calls under test need, all made while allocation still works, so that a failure
// comes from the call itself and not from its arguments.
struct Fixture {
    // Must stay the first member: folder and file are initialized from it, and it is destroyed
    // last, after the destructor has closed the window.
    TempMachine machine;
    std::string folder = machine.dir().string();
    std::string file = (machine.dir() / "present.txt").string();
    HWND window = nullptr;
    char name[MAX_PATH] = {};
    // Results aren't checked here; a window that couldn't be made stays null and stops the test at
    // its first assertion.
    Fixture() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "GuardTestWnd";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "GuardTestWnd", "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        // Gives GetFileAttributesA a file to find, so that its second call, with memory back, can
        // succeed.
        std::ofstream(machine.dir() / "present.txt") << "x";
    }
    ~Fixture() {
        if (window) DestroyWindow(window);
    }
};

struct OutOfMemoryCase {
    const char* what;
    std::function<DWORD_PTR(Fixture&)> call; // the call's result, widened
    DWORD_PTR failed;                        // the result that means failure
    DWORD error;
    bool winsock = false; // the error as WSAGetLastError gives it
};

// GoogleTest finds this by argument type and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const OutOfMemoryCase& c, std::ostream* os) {
    *os << c.what;
}

class OutOfMemory : public ::testing::TestWithParam<OutOfMemoryCase> {};

// Each case runs its call twice on one fixture: first with allocation failing, then with it
// restored.
TEST_P(OutOfMemory, GivesTheFailureAndTheErrorThenWorksAgain) {
    const OutOfMemoryCase& c = GetParam();
    Fixture f;
    ASSERT_NE(f.window, nullptr);
    // Clears the code so that an old one can't pass for the error expected below.
    SetLastError(ERROR_SUCCESS);
    // The flag is set around the call alone, because the assertions allocate on this same thread
    // and would fail with it.
    t_failAllocations = true;
    DWORD_PTR result = c.call(f);
    t_failAllocations = false;
    EXPECT_EQ(result, c.failed);
    EXPECT_EQ(c.winsock ? static_cast<DWORD>(WSAGetLastError()) : GetLastError(), c.error);
    // Nothing was left held or half made: the same call succeeds once memory is there.
    EXPECT_NE(c.call(f), c.failed);
}

DWORD_PTR widen(HANDLE h) {
    return reinterpret_cast<DWORD_PTR>(h);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, OutOfMemory,
    ::testing::Values(
        OutOfMemoryCase{"SetWindowTextA",
                        [](Fixture& f) -> DWORD_PTR { return SetWindowTextA(f.window, kLongText); }, FALSE,
                        ERROR_NOT_ENOUGH_MEMORY},
        OutOfMemoryCase{"CreateWindowExA",
                        [](Fixture&) {
                            HWND h = CreateWindowExA(0, "GuardTestWnd", kLongText, WS_POPUP, 0, 0, 10, 10,
                                                     nullptr, nullptr, nullptr, nullptr);
                            // The window is closed before returning, so the value serves just for
                            // comparison with 0. After a failure no other call is made here, which
                            // leaves the error code as CreateWindowExA set it.
                            if (h) DestroyWindow(h);
                            return reinterpret_cast<DWORD_PTR>(h);
                        },
                        0, ERROR_NOT_ENOUGH_MEMORY},
        OutOfMemoryCase{"CreateMutexA with a name",
                        [](Fixture&) {
                            HANDLE h =
                                CreateMutexA(nullptr, FALSE, "GuardTestMutexWithANameTooLongForShortStrings");
                            // Closing at once keeps the mutex from outliving the call; the handle
                            // returned is a number to compare, no longer usable.
                            if (h) CloseHandle(h);
                            return widen(h);
                        },
                        0, ERROR_NOT_ENOUGH_MEMORY},
        OutOfMemoryCase{
            "GetTempFileNameA",
            [](Fixture& f) -> DWORD_PTR { return GetTempFileNameA(f.folder.c_str(), "oom", 0, f.name); }, 0,
            ERROR_NOT_ENOUGH_MEMORY},
        OutOfMemoryCase{"GetFileAttributesA",
                        [](Fixture& f) -> DWORD_PTR { return GetFileAttributesA(f.file.c_str()); },
                        INVALID_FILE_ATTRIBUTES, ERROR_NOT_ENOUGH_MEMORY},
        OutOfMemoryCase{"gethostbyname",
                        [](Fixture&) { return reinterpret_cast<DWORD_PTR>(gethostbyname("")); }, 0,
                        WSAENOBUFS, true}));

// One exception with the two codes expected for it, one for GetLastError's numbering and one for
// Winsock's.
struct MappingCase {
    const char* what;
    std::function<void()> raise;
    DWORD error;
    int winsockError;
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.what;
}

class ExceptionError : public ::testing::TestWithParam<MappingCase> {};

// The exception in flight becomes the code the platform gives for the same failure elsewhere.
TEST_P(ExceptionError, IsTheCodeOfTheSameFailure) {
    const MappingCase& c = GetParam();
    try {
        c.raise();
        // FAIL returns from the test, so a raise that throws nothing is reported without reaching
        // the checks in the handler.
        FAIL() << "nothing thrown";
    } catch (...) {
        // Both functions take no argument and work on the exception being handled, so they have to
        // be called inside the handler.
        EXPECT_EQ(platform::errorFromException(), c.error);
        EXPECT_EQ(platform::winsockErrorFromException(), c.winsockError);
    }
}

// The two mappings differ in detail: ECONNRESET has its own Winsock code but is a general failure
// for Win32, while ENOENT has a Win32 code and becomes WSAEINVAL for Winsock. An errno counts in
// both the generic and the system category; the future error's number belongs to another category,
// so it gives the internal error.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ExceptionError,
    ::testing::Values(
        MappingCase{"bad_alloc", [] { throw std::bad_alloc(); }, ERROR_NOT_ENOUGH_MEMORY, WSAENOBUFS},
        MappingCase{"system_error EACCES", [] { throw std::system_error(EACCES, std::generic_category()); },
                    ERROR_ACCESS_DENIED, WSAEACCES},
        MappingCase{"system_error ECONNRESET",
                    [] { throw std::system_error(ECONNRESET, std::system_category()); }, ERROR_GEN_FAILURE,
                    WSAECONNRESET},
        MappingCase{"filesystem_error ENOENT in a missing folder",
                    [] {
                        // The exception carries the path, and the code expected is the one for a
                        // missing folder, not ERROR_FILE_NOT_FOUND.
                        throw std::filesystem::filesystem_error(
                            "open", "/nonexistent-folder/file",
                            std::make_error_code(std::errc::no_such_file_or_directory));
                    },
                    ERROR_PATH_NOT_FOUND, WSAEINVAL},
        MappingCase{"system_error of no errno",
                    [] { throw std::system_error(std::make_error_code(std::future_errc::no_state)); },
                    ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR},
        MappingCase{"runtime_error", [] { throw std::runtime_error("x"); }, ERROR_INTERNAL_ERROR,
                    ERROR_INTERNAL_ERROR},
        MappingCase{"not an exception class", [] { throw 42; }, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}));

} // namespace
