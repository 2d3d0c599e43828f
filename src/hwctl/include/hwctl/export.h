// The export mark of the library's classes: exported from the library, imported by its users
// (on Windows through the DLL's import table).
#pragma once

#include <windows.h>

#if defined(_WIN32)
#if defined(HWCTL_BUILD)
#define HWCTL_API __declspec(dllexport)
#else
#define HWCTL_API __declspec(dllimport)
#endif
#elif defined(HWCTL_BUILD)
#define HWCTL_API __attribute__((visibility("default")))
#else
#define HWCTL_API
#endif
