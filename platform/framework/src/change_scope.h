// What one message of a property sheet writes to the settings store is one transaction of it
// (platform::RegistryChangeScope). On Windows the platform's registry takes each value as it comes:
// its transacted keys need code that asks for them, which the system's code does not.
#pragma once

#if defined(_WIN32)
struct SheetChangeScope {};
#else
#include "platform/registry.h"
using SheetChangeScope = platform::RegistryChangeScope;
#endif
