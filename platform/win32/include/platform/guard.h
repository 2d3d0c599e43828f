// The handlers that keep C++ exceptions inside the Win32 functions: a caller across the C boundary
// gets the function's failure result and the error code, as from any other failure. Each exported
// definition is a function-try-block ending in one of these, e.g.
//   WIN32_API BOOL WINAPI X(...) try { ... }
//   WIN32_CATCH(FALSE)
#pragma once

#include "platform/api.h"
#include "win32/base.h"

namespace platform {

// The errno of the exception in flight (call only from a handler): ENOMEM when out of memory, a
// std::system_error's own, 0 when it has none.
PLATFORM_API int errnoFromException() noexcept;
// That errno as the platform's error code, as a failed call with it gives it (a filesystem_error's
// as for its first path): ERROR_NOT_ENOUGH_MEMORY when out of memory; ERROR_INTERNAL_ERROR
// without an errno.
PLATFORM_API DWORD errorFromException() noexcept;
// The same as Winsock gives it (WSAENOBUFS when out of memory).
PLATFORM_API int winsockErrorFromException() noexcept;

// Sets the thread's last error for the exception in flight and gives `failure`.
PLATFORM_API void failedCall() noexcept;
template <class R> R failedCall(R failure) noexcept {
    failedCall();
    return failure;
}
PLATFORM_API void failedSocketCall() noexcept;
template <class R> R failedSocketCall(R failure) noexcept {
    failedSocketCall();
    return failure;
}

} // namespace platform

// The function's failure result (none for a void function).
#define WIN32_CATCH(...)                                                                                     \
    catch (...) {                                                                                            \
        return ::platform::failedCall(__VA_ARGS__);                                                          \
    }
// For the functions that give the error code as their result (the registry's).
#define WIN32_CATCH_RESULT()                                                                                 \
    catch (...) {                                                                                            \
        return static_cast<LONG>(::platform::errorFromException());                                          \
    }
#define WINSOCK_CATCH(...)                                                                                   \
    catch (...) {                                                                                            \
        return ::platform::failedSocketCall(__VA_ARGS__);                                                    \
    }
// WSAStartup gives its Winsock code as its result.
#define WINSOCK_CATCH_RESULT()                                                                               \
    catch (...) {                                                                                            \
        return ::platform::winsockErrorFromException();                                                      \
    }
