// A small file system of its own over a test's folder, to make a disk run full on purpose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::testing {

class FullDisk {
public:
    // Mounts a tmpfs of `bytes` over `dir`, whose present contents it hides. Needs the right to
    // mount (root); mounted() says whether it worked and reason() why not.
    FullDisk(const std::filesystem::path& dir, std::size_t bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // Takes every free byte with a filler file; returns false when no write ever failed.
    bool fill();
    // Gives the filler's space back.
    void release();

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace platform::testing
