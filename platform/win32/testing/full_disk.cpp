#include "platform/testing/full_disk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace platform::testing {
namespace {
constexpr const char* kFiller = ".filler";
}

FullDisk::FullDisk(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
    else reason_ = std::string("cannot mount a tmpfs over ") + dir.string() + ": " + std::strerror(errno);
}

FullDisk::~FullDisk() {
    // Lazily: connections of the test may still hold files open.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool FullDisk::fill() {
    int fd = ::open((dir_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    std::vector<char> chunk(4096, 'x');
    bool full = false;
    // Whole pages first, then single bytes for what is left of a partly used page.
    for (std::size_t size : {chunk.size(), std::size_t{1}}) {
        while (true) {
            ssize_t n = ::write(fd, chunk.data(), size);
            if (n < 0 && errno == ENOSPC) {
                full = true;
                break;
            }
            if (n <= 0) break;
        }
    }
    ::close(fd);
    return full;
}

void FullDisk::release() { ::unlink((dir_ / kFiller).c_str()); }

} // namespace platform::testing
