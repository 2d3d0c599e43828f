// The count of the writes to one store, shared by every process of the machine through a small
// mapped file beside it (`registry.db-gen`). A reader compares it with what it read before and
// knows without a database transaction whether that is still what is stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::registry {

class Generation {
public:
    // Maps `<store>-gen`, creating it with the store's mode; without it nothing can be kept.
    explicit Generation(const std::filesystem::path& store);
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

    bool valid() const { return words_ != nullptr; }
    // The write count while no write is under way; none while one is, or since a writer died in
    // one (until the next write completes).
    std::optional<std::uint64_t> stable() const;
    // Called by a writer holding the store's write lock, around its transaction.
    std::uint64_t beginWrite();
    void endWrite(std::uint64_t started);

private:
    std::uint64_t* words_ = nullptr; // [0] writes started, [1] the last write finished
    bool writable_ = false;
};

} // namespace platform::registry
