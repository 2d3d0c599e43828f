// The export mark of the library's classes, for headers that are included on their own.
// Token for token the definition of hwctl.h, so either may come first.
#pragma once

#include <windows.h>

#ifndef HWCTL_API
#if defined(HWCTL_BUILD)
#define HWCTL_API __attribute__((visibility("default")))
#else
#define HWCTL_API
#endif
#endif
