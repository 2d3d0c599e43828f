// Starting another program through the shell's "open".
#pragma once

#include "win32/base.h"

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11
#endif
// ShellExecuteA's small results (values of 32 and below are failures).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Starts lpFile with lpParameters (split as a Win32 command line, never given to a shell) in
// lpDirectory. A bare program name is looked for in lpDirectory, then in the running program's
// folder, then in the folders of the machine setting "shell.path" (separated by ';' or ':'); a
// ".exe" at its end is dropped first. The child runs on the same machine. Returns a value above 32
// when the program was started, else 2 (not found), 3 (folder not found), 5 (not executable),
// 8 (no resources), 11 (not a program) or 31 (an operation other than "open").
WIN32_API HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                         LPCSTR lpDirectory, INT nShowCmd);
#define ShellExecute ShellExecuteA
