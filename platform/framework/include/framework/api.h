// Visibility of the framework's interface: exported from the library, imported by its users (on
// Windows through the DLL's import table).
#pragma once

#if defined(_WIN32)
#if defined(FRAMEWORK_BUILD)
#define FRAMEWORK_API __declspec(dllexport)
#else
#define FRAMEWORK_API __declspec(dllimport)
#endif
#elif defined(FRAMEWORK_BUILD)
#define FRAMEWORK_API __attribute__((visibility("default")))
#else
#define FRAMEWORK_API
#endif
