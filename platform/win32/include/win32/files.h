// Files: the temporary folder and names, move and delete, attributes, and the C runtime's path
// splitting that the system uses for its program folder.
#pragma once

#include "win32/base.h"

#ifndef ERROR_BAD_NETPATH
#define ERROR_BAD_NETPATH 53
#endif
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17
#endif

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020

// The machine's temporary folder (<machine>/tmp/, created when missing), slash-terminated because
// it is a host path. Returns its length, or the size needed (with the terminator) when nBufferLength
// is too small.
WIN32_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// "<path><prefix><hex>.tmp" with at most three prefix characters and the low 16 bits of uUnique in
// upper-case hexadecimal. uUnique 0: a free number is chosen and the file is created empty;
// otherwise only the name is made. Returns the number used, 0 on failure. The buffer holds MAX_PATH.
WIN32_API UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
// Fails with ERROR_ALREADY_EXISTS when the new name exists; moves across file systems too.
WIN32_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// MOVEFILE_REPLACE_EXISTING puts the file in the new name's place in one step (a rename: whoever
// opens the name finds the old file or the new one, never neither); across file systems it needs
// MOVEFILE_COPY_ALLOWED and is then a copy. MOVEFILE_WRITE_THROUGH returns once the move is on disk.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008
WIN32_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
#define MoveFileEx MoveFileExA
// A folder or a read-only file cannot be deleted (ERROR_ACCESS_DENIED).
WIN32_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
#define GetTempPath GetTempPathA
#define GetTempFileName GetTempFileNameA
#define MoveFile MoveFileA
#define DeleteFile DeleteFileA
#define GetFileAttributes GetFileAttributesA

// The C runtime's path splitting: either separator ends the directory, a drive is "X:".
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
// Each non-null part receives its piece, cut to the part's _MAX_ size.
WIN32_API void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// Joins the parts into a path of at most _MAX_PATH characters, adding "\" after a directory
// without a separator (or "/" when the directory uses slashes) and "." before an extension.
WIN32_API void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
