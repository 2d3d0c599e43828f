// The Win32 subset the system is written against. On a Windows build the real header takes this
// one's place; here every service of the platform layer contributes its own part.
#pragma once

#include "win32/base.h"
#include "win32/kernel.h"
#include "win32/devices.h"

#if __has_include("win32/registry.h")
#include "win32/registry.h"
#endif
#if __has_include("win32/security.h")
#include "win32/security.h"
#endif
#if __has_include("win32/eventlog.h")
#include "win32/eventlog.h"
#endif
#if __has_include("win32/user.h")
#include "win32/user.h"
#endif
#if __has_include("win32/shell.h")
#include "win32/shell.h"
#endif
#if __has_include("win32/winsock.h")
#include "win32/winsock.h"
#endif
#if __has_include("win32/files.h")
#include "win32/files.h"
#endif
#if __has_include("win32/shellexec.h")
#include "win32/shellexec.h"
#endif
