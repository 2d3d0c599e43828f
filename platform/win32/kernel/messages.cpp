// FormatMessageA for the error codes the platform itself gives, so that programs can name an error
// to a person the way they would on the real platform.
#include "platform/guard.h"

#include <windows.h>

#include <cstring>

namespace {

// The text has no line ending; FormatMessageA adds it.
struct Message {
    DWORD code;
    const char* text;
};

// Searched from the top by code; a code without a row makes FormatMessageA fail with
// ERROR_MR_MID_NOT_FOUND.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {39, "The disk is full."}, // ERROR_HANDLE_DISK_FULL
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The structure of one of the files containing registry data is corrupt."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
};

} // namespace

// Copies the table's text into the caller's buffer and returns its length without the final NUL,
// or 0 on failure. Source, language and arguments are ignored. Success also sets the last error,
// to ERROR_SUCCESS, so a caller who still needs the old code must keep it first.
WIN32_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                                      DWORD nSize, va_list*) try {
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !(dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const Message& m : kMessages) {
        if (m.code != dwMessageId) continue;
        // The 2 is for CR LF: "Access is denied." has 17 characters, so length is 19 and nSize
        // must be at least 20 to hold the NUL as well. A smaller buffer is left untouched.
        std::size_t length = std::strlen(m.text) + 2;
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpBuffer, m.text, length - 2);
        // Three bytes: CR, LF and the literal's own NUL, which ends the string.
        std::memcpy(lpBuffer + length - 2, "\r\n", 3);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
WIN32_CATCH(0)
