#include "platform/files.h"
#include "platform/guard.h"
#include "platform/machine.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool hasDrive(const std::string& p) {
    // The cast matters: isalpha is undefined for a negative char, which any byte above 127 can be.
    return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}
} // namespace

std::optional<fs::path> hostPath(const std::string& win32Path, DWORD& error) {
    if (win32Path.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // This has to come before the other forms, or "\\server\share" would pass as a rooted host
    // path.
    if (win32Path.size() >= 2 && isSeparator(win32Path[0]) && isSeparator(win32Path[1])) {
        // "\\.\name" and "\\?\name" are the device namespace, anything else a network share.
        bool device = win32Path.size() >= 3 && (win32Path[2] == '.' || win32Path[2] == '?');
        error = device ? ERROR_INVALID_NAME : ERROR_BAD_NETPATH;
        return std::nullopt;
    }
    std::string rest = win32Path;
    fs::path base;
    if (hasDrive(rest)) {
        // Lower case makes "C:" and "c:" share one folder, drive_c, on a case-sensitive host.
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        base = machineDir() / (std::string("drive_") + letter);
        // The root of a drive always exists on the platform.
        std::error_code ec;
        fs::create_directories(base, ec);
        // Leading separators must go, because base / "/Monitor" would drop base and give
        // "/Monitor". It also makes "D:file.txt" and "D:\file.txt" the same file.
        rest = rest.substr(2);
        while (!rest.empty() && isSeparator(rest.front())) rest.erase(0, 1);
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // A host call takes a C string and would stop at an embedded null, so it would act on a
    // shorter name than the caller gave.
    if (rest.find('\0') != std::string::npos) {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    error = ERROR_SUCCESS;
    if (base.empty()) return fs::path(rest);
    // For "C:\" nothing is left, and base / "" would add a trailing slash, hence the separate
    // case.
    return rest.empty() ? base : base / rest;
}

DWORD fileError(int errnoValue, const fs::path& hostFile) {
    switch (errnoValue) {
    case ENOENT: {
        fs::path parent = hostFile.parent_path();
        std::error_code ec;
        // A bare name such as "x.txt" has an empty parent, which means the current directory, so
        // only the file can be missing. The error_code overload keeps a failed probe from throwing
        // and counts it as no folder.
        return parent.empty() || fs::is_directory(parent, ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

} // namespace platform

namespace {
// Copies at most capacity - 1 bytes and always terminates, so capacity must be at least 1. A null
// out is skipped, which lets a caller of _splitpath leave out parts.
void copyPart(char* out, std::size_t capacity, const char* from, std::size_t length) {
    if (!out) return;
    length = std::min(length, capacity - 1);
    std::memcpy(out, from, length);
    out[length] = '\0';
}
} // namespace

WIN32_API void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) try {
    const char* p = path ? path : "";
    std::size_t len = std::strlen(p);
    std::size_t pos = 0;
    if (len >= 2 && p[1] == ':') {
        copyPart(drive, _MAX_DRIVE, p, 2);
        pos = 2;
    } else {
        copyPart(drive, _MAX_DRIVE, "", 0);
    }
    std::size_t lastSep = std::string::npos;
    for (std::size_t i = pos; i < len; ++i)
        if (p[i] == '\\' || p[i] == '/') lastSep = i;
    std::size_t nameStart = lastSep == std::string::npos ? pos : lastSep + 1;
    copyPart(dir, _MAX_DIR, p + pos, nameStart - pos);
    std::size_t dot = std::string::npos;
    for (std::size_t i = nameStart; i < len; ++i)
        if (p[i] == '.') dot = i;
    std::size_t nameEnd = dot == std::string::npos ? len : dot;
    copyPart(fname, _MAX_FNAME, p + nameStart, nameEnd - nameStart);
    copyPart(ext, _MAX_EXT, p + nameEnd, len - nameEnd);
}
WIN32_CATCH()

WIN32_API void _makepath(char* path, const char* drive, const char* dir, const char* fname,
                         const char* ext) try {
    if (!path) return;
    std::string out;
    if (drive && *drive) {
        out += drive[0];
        out += ':';
    }
    if (dir && *dir) {
        out += dir;
        char last = out.back();
        if (last != '\\' && last != '/') out += std::strchr(dir, '/') && !std::strchr(dir, '\\') ? '/' : '\\';
    }
    if (fname) out += fname;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    copyPart(path, _MAX_PATH, out.data(), out.size());
}
WIN32_CATCH()
