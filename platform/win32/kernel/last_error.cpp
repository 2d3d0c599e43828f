/*
 * Keeps the last error code per thread, so one thread's failure never overwrites another's.
 */
#include "platform/guard.h"

#include <windows.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

WIN32_API DWORD WINAPI GetLastError(void) try { return t_lastError; }
WIN32_CATCH(0)
WIN32_API void WINAPI SetLastError(DWORD dwErrCode) try { t_lastError = dwErrCode; }
WIN32_CATCH()
