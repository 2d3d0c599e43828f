// Visibility of the platform layer's own (non-Win32) interface.
#pragma once

#define PLATFORM_API __attribute__((visibility("default")))
