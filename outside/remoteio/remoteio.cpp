// The words live in the machine as "remoteio.words": 512 bytes, word n little-endian at offset 2n,
// a missing file or a short one reading as zeros. Every call opens the file, locks it for the one
// access (so that several programs may use it at once) and closes it; `xxd` shows the store.
#include "remoteio.h"

#include "platform/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

namespace {

constexpr unsigned kWords = 256;
enum Result { kDone = 0, kBadWord = 1, kNoStore = 2, kIoFailed = 3, kNullResult = 4 };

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
        fd_ = ::open(
            path.c_str(),
            write ? (O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW) : (O_RDONLY | O_CLOEXEC | O_NOFOLLOW), 0600);
        if (fd_ < 0 && !write && errno == ENOENT) {
            missing_ = true;
            return;
        }
        if (fd_ >= 0 && write) platform::protectMachineFile(fd_);
        if (fd_ >= 0 && ::flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Store() {
        if (fd_ >= 0) ::close(fd_);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    bool ok() const { return fd_ >= 0 || missing_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool missing_ = false;
};

} // namespace

extern "C" int QmxDevWordRead(unsigned int nWord, unsigned int* pnValue) {
    if (nWord >= kWords) return kBadWord;
    if (!pnValue) return kNullResult;
    Store store(false);
    if (!store.ok()) return kNoStore;
    unsigned char b[2] = {0, 0};
    if (store.fd() >= 0) {
        ssize_t n = ::pread(store.fd(), b, 2, static_cast<off_t>(nWord) * 2);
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
    unsigned char b[2] = {static_cast<unsigned char>(nValue & 0xFF), static_cast<unsigned char>((nValue >> 8) & 0xFF)};
    if (::pwrite(store.fd(), b, 2, static_cast<off_t>(nWord) * 2) != 2) return kIoFailed;
    return kDone;
}
