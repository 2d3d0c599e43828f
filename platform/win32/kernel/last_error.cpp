/*
 * Keeps a separate last-error code for each thread, initially ERROR_SUCCESS.
 */
#include <windows.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

WIN32_API DWORD WINAPI GetLastError(void) { return t_lastError; }
WIN32_API void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }
