// The shell: tray icons and ShellExecuteA; windows.h includes it already, as on the platform.
#pragma once

#include <windows.h>
