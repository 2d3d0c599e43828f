// Windows Sockets 1.1; windows.h includes it already, as on the platform.
#pragma once

#include <windows.h>
