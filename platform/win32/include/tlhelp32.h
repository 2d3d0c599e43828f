// The tool help snapshots of the process list; as on the platform, windows.h leaves them out.
#pragma once

#include <windows.h>

#include "win32/toolhelp.h"
