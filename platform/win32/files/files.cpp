#include "platform/files.h"
#include "platform/guard.h"
#include "platform/machine.h"
#include "platform/unique_fd.h"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The host file of a Win32 name, or nullopt with the last error set.
std::optional<fs::path> resolve(LPCSTR name) {
    // The last error is set in here on both ways out, so a caller that gets nullopt returns its
    // own failure value and leaves the error alone.
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    DWORD error = ERROR_SUCCESS;
    auto path = platform::hostPath(name, error);
    if (!path) SetLastError(error);
    return path;
}

BOOL failWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
        fs::remove(to, ec);
        return false;
    }
    return true;
}

// A start for the search of a free temporary number that differs between processes and calls, so
// that parallel writers seldom meet on the same name; O_EXCL settles the meetings that remain.
unsigned nextCandidate() {
    // Seeding with the process id spreads processes over the range, and the atomic step separates
    // threads. The unsigned arithmetic may wrap; only the low 16 bits are used, and these can be
    // 0, which the caller has to replace.
    static std::atomic<unsigned> counter{static_cast<unsigned>(::getpid()) * 2654435761u};
    return counter.fetch_add(1) & 0xFFFFu;
}

// The temporary files this process made and has not moved or deleted yet, each held by a lock on
// a descriptor of its own. A process killed while it writes one (between GetTempFileNameA and its
// MoveFile) leaves the file without a lock, and the next process that asks for a temporary file
// of the same prefix in that folder removes it, so kills do not pile files up there.
std::mutex g_heldMutex;
std::map<std::string, platform::UniqueFd> g_held;

// Younger files are spared: their maker may not have taken the lock yet.
constexpr std::chrono::seconds kLeftAfter{10};

void holdTemporary(const std::string& host, platform::UniqueFd fd) {
    std::lock_guard lock(g_heldMutex);
    // A process that keeps hundreds of temporary files unmoved does not spend its descriptors on them.
    if (g_held.size() >= 512 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    g_held[host] = std::move(fd);
}

void releaseTemporary(const fs::path& host) {
    std::lock_guard lock(g_heldMutex);
    auto it = g_held.find(host.string());
    if (it == g_held.end()) return;
    g_held.erase(it);
}

bool temporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size() + 5 || name.size() > prefix.size() + 8 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return false;
    // ".TMP" too: the names of an earlier version, before they were written as the platform writes them.
    std::string extension = name.substr(name.size() - 4);
    if (extension != ".tmp" && extension != ".TMP") return false;
    for (std::size_t i = prefix.size(); i < name.size() - 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::islower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Removes this user's temporary files of `prefix` in `folder` that no living process holds.
void removeLeftTemporaries(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    auto now = std::chrono::system_clock::now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!temporaryName(name, prefix)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (now - std::chrono::system_clock::from_time_t(st.st_mtime) < kLeftAfter) continue;
        {
            std::lock_guard lock(g_heldMutex);
            if (g_held.count(it->path().string())) continue;
        }
        int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
            held.st_dev == st.st_dev)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// Both names of a move resolved, and what the existing one is; empty with the error set otherwise.
struct Move {
    fs::path from, to;
    // Filled by lstat, so for a symbolic link it describes the link itself and not what it points
    // to.
    struct stat st {};
};
std::optional<Move> resolveMove(LPCSTR existing, LPCSTR target) {
    auto from = resolve(existing);
    if (!from) return std::nullopt;
    auto to = resolve(target);
    if (!to) return std::nullopt;
    Move m{*from, *to};
    // Checking the existing name up front lets the callers read a later ENOENT from the rename as
    // a fault of the target's folder.
    if (::lstat(m.from.c_str(), &m.st) != 0) {
        failWith(platform::fileError(errno, m.from));
        return std::nullopt;
    }
    return m;
}

} // namespace

WIN32_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) try {
    fs::path dir = platform::machinePath("tmp");
    platform::createMachineFolder(dir);
    std::string text = dir.string();
    if (text.empty() || text.back() != '/') text += '/';
    auto length = static_cast<DWORD>(text.size());
    if (!lpBuffer || nBufferLength <= length) {
        SetLastError(ERROR_SUCCESS);
        return length + 1;
    }
    std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return length;
}
WIN32_CATCH(0)

WIN32_API UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                       LPSTR lpTempFileName) try {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder = lpPathName;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += folder.find('/') == std::string::npos && folder.find('\\') != std::string::npos ? '\\' : '/';
    std::string prefix = lpPrefixString ? std::string(lpPrefixString).substr(0, 3) : "";
    // Room for four hex digits and ".tmp" within MAX_PATH, as the platform demands.
    if (folder.size() + prefix.size() + 8 >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    auto nameFor = [&](unsigned number) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
        return folder + prefix + hex + ".tmp";
    };
    if (uUnique != 0) {
        std::string name = nameFor(uUnique);
        std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return uUnique & 0xFFFFu;
    }
    std::optional<fs::path> hostFolder = resolve(folder.empty() ? "." : folder.c_str());
    if (!hostFolder) return 0;
    std::error_code ec;
    if (!fs::is_directory(*hostFolder, ec)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    removeLeftTemporaries(*hostFolder, prefix);
    unsigned number = nextCandidate();
    for (unsigned tries = 0; tries < 0xFFFFu; ++tries, number = (number + 1) & 0xFFFFu) {
        if (number == 0) number = 1; // 0 would mean "no number"
        std::string name = nameFor(number);
        DWORD error = ERROR_SUCCESS;
        auto host = platform::hostPath(name, error);
        if (!host) break;
        platform::UniqueFd fd(::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd) {
            holdTemporary(host->string(), std::move(fd));
            std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        if (errno != EEXIST) {
            SetLastError(platform::fileError(errno, *host));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) try {
    auto move = resolveMove(lpExistingFileName, lpNewFileName);
    if (!move) return FALSE;
    const fs::path* from = &move->from;
    const fs::path* to = &move->to;
    const struct stat& st = move->st;
    // The new name must not exist: renameat2 refuses atomically, so a file appearing meanwhile is
    // never overwritten.
    if (::renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) == 0) {
        releaseTemporary(*from);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    int err = errno;
    if (err == EEXIST) return failWith(ERROR_ALREADY_EXISTS);
    if (err != EXDEV) return failWith(platform::fileError(err, err == ENOENT ? *to : *from));
    // Another file system: a file is copied and the original removed, as the platform does.
    if (!S_ISREG(st.st_mode)) return failWith(ERROR_NOT_SAME_DEVICE);
    if (::access(to->c_str(), F_OK) == 0) return failWith(ERROR_ALREADY_EXISTS);
    if (!copyFile(*from, *to)) return failWith(ERROR_ACCESS_DENIED);
    if (::unlink(from->c_str()) != 0) {
        int unlinkErr = errno;
        ::unlink(to->c_str());
        return failWith(platform::fileError(unlinkErr, *from));
    }
    releaseTemporary(*from);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) try {
    constexpr DWORD kKnown = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if ((dwFlags & ~kKnown) != 0) return failWith(ERROR_INVALID_PARAMETER);
    // Without replacing, it is the plain move (which also crosses file systems).
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(lpExistingFileName, lpNewFileName);
    auto move = resolveMove(lpExistingFileName, lpNewFileName);
    if (!move) return FALSE;
    const fs::path* from = &move->from;
    const fs::path* to = &move->to;
    const struct stat& st = move->st;
    if (dwFlags & MOVEFILE_WRITE_THROUGH) {
        int fd = ::open(from->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    if (::rename(from->c_str(), to->c_str()) != 0) {
        int err = errno;
        if (err != EXDEV || !(dwFlags & MOVEFILE_COPY_ALLOWED)) {
            return failWith(err == EXDEV ? ERROR_NOT_SAME_DEVICE : platform::fileError(err, err == ENOENT ? *to : *from));
        }
        if (!S_ISREG(st.st_mode)) return failWith(ERROR_NOT_SAME_DEVICE);
        if (!copyFile(*from, *to)) return failWith(ERROR_ACCESS_DENIED);
        ::unlink(from->c_str());
    }
    if (dwFlags & MOVEFILE_WRITE_THROUGH) {
        int dir = ::open(to->parent_path().empty() ? "." : to->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    releaseTemporary(*from);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName) try {
    auto path = resolve(lpFileName);
    if (!path) return FALSE;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return failWith(platform::fileError(errno, *path));
    // A folder is no file, and the read-only attribute protects a file from deletion.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) return failWith(ERROR_ACCESS_DENIED);
    if (::unlink(path->c_str()) != 0) return failWith(platform::fileError(errno, *path));
    releaseTemporary(*path);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) try {
    auto path = resolve(lpFileName);
    if (!path) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        SetLastError(platform::fileError(errno, *path));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    SetLastError(ERROR_SUCCESS);
    return attributes;
}
WIN32_CATCH(INVALID_FILE_ATTRIBUTES)
