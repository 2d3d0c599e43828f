// The words live in the machine as "remoteio.words": 512 bytes, word n little-endian at offset 2n,
// a missing file or a short one reading as zeros. Every call opens the file, locks it for the one
// access (so that several programs may use it at once) and closes it; `xxd` shows the store.
// On Windows the file is the machine's program data, "<ProgramData>\System Monitor\remoteio.words",
// locked with the platform's own byte-range locks.
#include "remoteio.h"

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#else
#include "platform/machine.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#endif

#include <string>

namespace {

constexpr unsigned kWords = 256;
enum Result { kDone = 0, kBadWord = 1, kNoStore = 2, kIoFailed = 3, kNullResult = 4 };

#ifdef _WIN32
// An open store file locked for one access, shared for reading and exclusive for writing; closed
// (and unlocked) when it goes out of scope.
class Store {
public:
    Store(bool write) {
        char data[MAX_PATH] = {};
        if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data) != S_OK)
            return;
        std::string folder = std::string(data) + "\\System Monitor";
        if (write && !CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return;
        std::string path = folder + "\\remoteio.words";
        file_ = CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, write ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            missing_ = !write && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
            return;
        }
        OVERLAPPED at{};
        if (!LockFileEx(file_, write ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, kWords * 2, 0, &at)) {
            CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
            return;
        }
        locked_ = true;
    }
    ~Store() {
        if (locked_) {
            OVERLAPPED at{};
            UnlockFileEx(file_, 0, kWords * 2, 0, &at);
        }
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    bool ok() const { return locked_ || missing_; }
    bool open() const { return locked_; }
    // The bytes read at `offset` (fewer at the end of the file), or -1.
    long read(unsigned offset, unsigned char* b, unsigned size) const {
        OVERLAPPED at{};
        at.Offset = offset;
        DWORD n = 0;
        if (!ReadFile(file_, b, size, &n, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        return static_cast<long>(n);
    }
    bool write(unsigned offset, const unsigned char* b, unsigned size) const {
        OVERLAPPED at{};
        at.Offset = offset;
        DWORD n = 0;
        return WriteFile(file_, b, size, &n, &at) && n == size;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool locked_ = false;
    bool missing_ = false;
};
#else
// An open, locked store file; closed (and unlocked) when it goes out of scope.
class Store {
public:
    Store(bool write) {
        std::string path;
        try {
            path = platform::machinePath("remoteio.words").string();
        } catch (const std::exception&) {
            return;
        }
        // Never through a link someone put in a shared machine folder; made owner-only, then given
        // the machine's mode on the descriptor (a file of before is tightened as it is used).
        fd_.reset(::open(
            path.c_str(),
            write ? (O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW) : (O_RDONLY | O_CLOEXEC | O_NOFOLLOW), 0600));
        if (!fd_ && !write && errno == ENOENT) {
            missing_ = true;
            return;
        }
        if (fd_ && write) platform::protectMachineFile(fd_.get());
        if (fd_ && ::flock(fd_.get(), write ? LOCK_EX : LOCK_SH) != 0) fd_.reset();
    }
    bool ok() const { return fd_ || missing_; }
    bool open() const { return static_cast<bool>(fd_); }
    long read(unsigned offset, unsigned char* b, unsigned size) const {
        return static_cast<long>(::pread(fd_.get(), b, size, static_cast<off_t>(offset)));
    }
    bool write(unsigned offset, const unsigned char* b, unsigned size) const {
        return ::pwrite(fd_.get(), b, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    }

private:
    platform::UniqueFd fd_;
    bool missing_ = false;
};
#endif

} // namespace

extern "C" int QmxDevWordRead(unsigned int nWord, unsigned int* pnValue) {
    if (nWord >= kWords) return kBadWord;
    if (!pnValue) return kNullResult;
    Store store(false);
    if (!store.ok()) return kNoStore;
    unsigned char b[2] = {0, 0};
    if (store.open()) {
        long n = store.read(nWord * 2, b, 2);
        if (n < 0) return kIoFailed;
        if (n < 2) b[0] = b[1] = 0; // beyond the end of a short file
    }
    *pnValue = static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8);
    return kDone;
}

extern "C" int QmxDevWordWrite(unsigned int nWord, unsigned int nValue) {
    if (nWord >= kWords) return kBadWord;
    Store store(true);
    if (!store.ok()) return kNoStore;
    unsigned char b[2] = {static_cast<unsigned char>(nValue & 0xFF),
                          static_cast<unsigned char>((nValue >> 8) & 0xFF)};
    if (!store.write(nWord * 2, b, 2)) return kIoFailed;
    return kDone;
}
