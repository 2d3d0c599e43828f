// Tests of the Win32 API alone, in the way Wine tests its own: the same source runs against our
// platform on Linux and against the real one (under Wine) in the Windows build, so what our
// platform claims to do "as Windows does" is checked against Windows' own behaviour.
//
// Where the two must differ, the test says so with kOurPlatform and the reason; docs/architecture.md
// lists every such place.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
inline constexpr bool kOurPlatform = false;
#else
inline constexpr bool kOurPlatform = true;
#endif

namespace api_test {

// True when the real platform is Wine's: where Wine is known to differ from Windows, the test keeps
// to Windows' behaviour and says so.
bool underWine();
// A name no other run of the suite uses at the same time (mutexes, keys, files).
std::string uniqueName(const char* what);
// A folder of the run's own for files, with the platform's separator at its end.
std::string scratchFolder();

} // namespace api_test
