// Visibility of the platform layer's own (non-Win32) interface.
#pragma once

#if defined(_WIN32)
// On Windows only the tests' stand-in (a static library) has this interface.
#define PLATFORM_API
#else
#define PLATFORM_API __attribute__((visibility("default")))
#endif
