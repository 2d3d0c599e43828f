// Kernel objects, errors, time, version, module and file functions.
#pragma once

#include "win32/base.h"

WIN32_API DWORD WINAPI GetLastError(void);
WIN32_API void WINAPI SetLastError(DWORD dwErrCode);

// The text of a system error code, "...\r\n" as the platform gives it. Only FROM_SYSTEM with
// IGNORE_INSERTS into a caller's buffer; returns the length written without the terminator, or 0
// (ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER for a short buffer).
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define ERROR_MR_MID_NOT_FOUND 317
WIN32_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                      LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
#define FormatMessage FormatMessageA
WIN32_API BOOL WINAPI CloseHandle(HANDLE hObject);

WIN32_API void WINAPI Sleep(DWORD dwMilliseconds);
WIN32_API DWORD WINAPI GetTickCount(void);
WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);

WIN32_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
#define GetVersionEx GetVersionExA
WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
#define GetModuleFileName GetModuleFileNameA

// Named mutexes: visible to every process of the machine.
#define MUTEX_ALL_ACCESS 0x001F0001
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu
WIN32_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
WIN32_API HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
WIN32_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);
WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
