#include "generation.h"

#include "platform/machine.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {
namespace {

constexpr std::size_t kSize = 2 * sizeof(std::uint64_t);

std::atomic_ref<std::uint64_t> word(std::uint64_t* words, int i) { return std::atomic_ref<std::uint64_t>(words[i]); }

} // namespace

Generation::Generation(const std::filesystem::path& store) {
    std::string path = store.string() + "-gen";
    // Never through a link someone put in a shared machine folder (the counters would be written
    // into its target); made owner-only and given the machine's mode on the descriptor.
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    writable_ = static_cast<bool>(fd);
    if (!fd) fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return;
    struct stat gen {};
    if (writable_) protectMachineFile(fd.get());
    bool small = ::fstat(fd.get(), &gen) != 0 || static_cast<std::size_t>(gen.st_size) < kSize;
    if (small && (!writable_ || ::ftruncate(fd.get(), kSize) != 0)) return;
    // The mapping outlives the descriptor.
    void* map =
        ::mmap(nullptr, kSize, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd.get(), 0);
    fd.reset();
    if (map != MAP_FAILED) words_ = static_cast<std::uint64_t*>(map);
    writable_ = writable_ && words_;
}

Generation::~Generation() {
    if (words_) ::munmap(words_, kSize);
}

std::optional<std::uint64_t> Generation::stable() const {
    if (!words_) return std::nullopt;
    std::uint64_t started = word(words_, 0).load();
    if (word(words_, 1).load() != started) return std::nullopt;
    return started;
}

// From 5 it returns 6, the number to pass to endWrite(); 0 means nothing was counted.
std::uint64_t Generation::beginWrite() { return writable_ ? word(words_, 0).fetch_add(1) + 1 : 0; }

void Generation::endWrite(std::uint64_t started) {
    // Writers take turns under the store's lock, so the last one to begin is the one ending here.
    if (writable_ && started) word(words_, 1).store(started);
}

} // namespace platform::registry
