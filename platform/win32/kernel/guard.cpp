/*
 * Turns the exception being handled into an errno value or a Win32 error code by rethrowing it and
 * sorting it by type, which works only inside a catch block: with none active, the bare throw ends
 * the program.
 */
#include "platform/guard.h"
#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

DWORD fileErrorOf(int errnoValue, const std::filesystem::path& file) noexcept {
    try {
        return platform::fileError(errnoValue, file);
    } catch (...) {
        // Looking at the file's folder needs memory too.
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace

namespace platform {

int errnoFromException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (const std::system_error& e) {
        const std::error_category& c = e.code().category();
        return c == std::generic_category() || c == std::system_category() ? e.code().value() : 0;
    } catch (...) {
        return 0;
    }
}

DWORD errorFromException() noexcept {
    int e = errnoFromException();
    if (e == 0) return ERROR_INTERNAL_ERROR;
    // Rethrown a second time for the path: a filesystem_error is also a system_error, so the first
    // pass kept just its number.
    try {
        throw;
    } catch (const std::filesystem::filesystem_error& f) {
        return fileErrorOf(e, f.path1());
    } catch (...) {
        return fileErrorOf(e, {});
    }
}

void failedCall() noexcept {
    SetLastError(errorFromException());
}

} // namespace platform
