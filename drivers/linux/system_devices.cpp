// The host's kernel behind the device seam.
#include "host_devices.h"

#include <gpiod.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace hwhost {
namespace {

// The name the kernel shows as the holder of the lines requested here.
constexpr const char* kConsumer = "hwhost";

// A requested line together with its open chip, both owned from construction on. The line belongs
// to the chip's handle, so it is released before the chip is closed.
class SystemLine final : public GpioLine {
public:
    SystemLine(gpiod_chip* chip, gpiod_line* line) : chip_(chip), line_(line) {}
    ~SystemLine() override {
        gpiod_line_release(line_);
        gpiod_chip_close(chip_);
    }
    int get() override {
        int v = gpiod_line_get_value(line_);
        // libgpiod reports failure as -1 with the cause in errno; callers get the negative errno
        // instead, which cannot be mistaken for level 0 or 1.
        return v < 0 ? -errno : v;
    }
    int set(bool level) override { return gpiod_line_set_value(line_, level) < 0 ? -errno : 0; }

private:
    gpiod_chip* chip_;
    gpiod_line* line_;
};

// Passes calls to the kernel and folds errno into the return value, so a caller checks for a
// negative result and need not read errno.
class SystemDevices final : public HostDevices {
public:
    explicit SystemDevices(std::string devRoot) : devRoot_(std::move(devRoot)) {}

    int open(const std::string& path, int flags) override {
        int fd = ::open(path.c_str(), flags);
        return fd < 0 ? -errno : fd;
    }
    // A non-negative result is flattened to 0, so an answer has to come back through arg.
    int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg) < 0 ? -errno : 0; }
    long write(int fd, const void* data, std::size_t size) override {
        ssize_t n = ::write(fd, data, size);
        // The count may be less than size, as with write itself.
        return n < 0 ? -errno : n;
    }
    void close(int fd) override { ::close(fd); }

    // The first chip that matches settles the search, even when it lacks the line. The chip handle
    // passes to the SystemLine on success and is closed on the failure paths.
    std::unique_ptr<GpioLine> requestLine(const GpioRequest& r, std::string& error) override {
        // Chips are found by label (or name) among the character devices under the dev root.
        for (const auto& node : chipNodes()) {
            gpiod_chip* chip = gpiod_chip_open(node.c_str());
            // A chip that cannot be opened is skipped, so it may end in the "no GPIO chip" error
            // below.
            if (!chip) continue;
            if (r.chip != gpiod_chip_label(chip) && r.chip != gpiod_chip_name(chip)) {
                gpiod_chip_close(chip);
                continue;
            }
            gpiod_line* line = gpiod_chip_find_line(chip, r.line.c_str());
            // A name is tried first and an offset second, so a line named "5" wins over offset 5.
            // The check for digits keeps names such as "FAN1" and an empty string from std::stoul,
            // which would throw.
            if (!line && !r.line.empty() && r.line.find_first_not_of("0123456789") == std::string::npos)
                line = gpiod_chip_get_line(chip, static_cast<unsigned>(std::stoul(r.line)));
            if (!line) {
                error = "GPIO chip " + r.chip + " has no line " + r.line;
                gpiod_chip_close(chip);
                return nullptr;
            }
            // With this flag the kernel does the inversion, so the initial value and later gets
            // and sets are logical levels.
            int flags = r.activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
            int rc = r.output ? gpiod_line_request_output_flags(line, kConsumer, flags, r.initial)
                              : gpiod_line_request_input_flags(line, kConsumer, flags);
            if (rc < 0) {
                error = "GPIO line " + r.chip + "/" + r.line + " cannot be requested: " + std::strerror(errno) +
                        (gpiod_line_consumer(line) ? std::string(" (held by ") + gpiod_line_consumer(line) + ")" : "");
                gpiod_chip_close(chip);
                return nullptr;
            }
            return std::make_unique<SystemLine>(chip, line);
        }
        error = "no GPIO chip labelled " + r.chip + " under " + devRoot_;
        return nullptr;
    }

    std::vector<GpioChipInfo> gpioChips() override {
        std::vector<GpioChipInfo> chips;
        for (const auto& node : chipNodes()) {
            gpiod_chip* chip = gpiod_chip_open(node.c_str());
            if (!chip) continue;
            GpioChipInfo info;
            info.name = gpiod_chip_name(chip);
            info.label = gpiod_chip_label(chip);
            const unsigned n = gpiod_chip_num_lines(chip);
            for (unsigned i = 0; i < n; ++i) {
                // Line info only (GPIO_GET_LINEINFO): the line is not requested.
                gpiod_line* line = gpiod_chip_get_line(chip, i);
                GpioChipInfo::Line l;
                // A line that cannot be had is still added, with default fields, so that an
                // entry's index remains its offset.
                if (line) {
                    if (const char* name = gpiod_line_name(line)) l.name = name;
                    l.used = gpiod_line_is_used(line);
                    if (const char* consumer = gpiod_line_consumer(line)) l.consumer = consumer;
                }
                info.lines.push_back(std::move(l));
            }
            gpiod_chip_close(chip);
            chips.push_back(std::move(info));
        }
        return chips;
    }

private:
    // gpiochip2 before gpiochip10.
    std::vector<std::filesystem::path> chipNodes() const {
        std::vector<std::filesystem::path> nodes;
        std::error_code ec;
        // With ec, a dev root that cannot be opened gives an empty list instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(devRoot_, ec))
            if (e.path().filename().string().rfind("gpiochip", 0) == 0) nodes.push_back(e.path());
        // The paths share one parent, so the shorter one has fewer digits and comes first; equal
        // lengths compare as text.
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
            return std::pair{a.native().size(), a.native()} < std::pair{b.native().size(), b.native()};
        });
        return nodes;
    }

    std::string devRoot_;
};

} // namespace

std::unique_ptr<HostDevices> systemDevices(const std::string& devRoot) { return std::make_unique<SystemDevices>(devRoot); }

} // namespace hwhost
