// hwdev: the device control library. Driver channel of the monitoring board, sensor conversion,
// digital I/O, watchdog, buzzer and event operations, and the mirror controller channel. The flat C
// interface is exported too; its users declare the functions themselves (docs/hwdev.md).
#pragma once

#include <windows.h>

#if defined(_WIN32)
#if defined(HWDEV_BUILD)
#define HWDEV_API __declspec(dllexport)
#else
#define HWDEV_API __declspec(dllimport)
#endif
#else
// Consumers see the same default visibility, so their references to the classes bind to the library.
#define HWDEV_API __attribute__((visibility("default")))
#endif

#include "hwdev/convert.h"
#include "hwdev/ioctl.h"
#include "hwdev/smi_ioctl.h"
