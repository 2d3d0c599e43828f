// Visibility of the framework's interface.
#pragma once

#if defined(FRAMEWORK_BUILD)
#define FRAMEWORK_API __attribute__((visibility("default")))
#else
#define FRAMEWORK_API
#endif
