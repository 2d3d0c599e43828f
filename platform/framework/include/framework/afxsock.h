// The framework's socket support: to be initialised once by a program that uses sockets.
#pragma once

#include "framework/api.h"

#include <windows.h>

// TRUE when the program can use sockets (a datagram socket can be made); FALSE otherwise.
FRAMEWORK_API BOOL AfxSocketInit(void* wsaData = nullptr);
