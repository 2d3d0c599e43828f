// Win32 file names on the host: how a path of the system becomes a Linux path, and errno as the
// platform's error codes. Shared by the file functions and the framework's file classes.
#pragma once

#include "platform/api.h"
#include "win32/base.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Maps a Win32 path to the host:
//   "C:\dir\file", "C:dir\file"  -> <machine>/drive_c/dir/file (a drive lives in the machine)
//   "\dir\file", "/dir/file"     -> /dir/file (a rooted path is a host path, as the program folder is)
//   ".\file", "dir\file"         -> relative to the process's current directory
// Backslashes become slashes. Device ("\\.\") and network ("\\server\share") names are no files:
// they give nullopt with `error` set (ERROR_INVALID_NAME, ERROR_BAD_NETPATH), as is an empty name
// (ERROR_PATH_NOT_FOUND).
PLATFORM_API std::optional<std::filesystem::path> hostPath(const std::string& win32Path, DWORD& error);

// The Win32 error of a failed file operation on `hostFile`: ENOENT is ERROR_FILE_NOT_FOUND when
// the folder exists and ERROR_PATH_NOT_FOUND when it does not.
PLATFORM_API DWORD fileError(int errnoValue, const std::filesystem::path& hostFile);

} // namespace platform
