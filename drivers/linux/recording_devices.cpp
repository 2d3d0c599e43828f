// A stand-in for the device calls that touches no device: it writes each call as a line of
// <dir>/calls.log, keeps GPIO line levels in files, and answers the watchdog's ioctls as a
// device would. Files in <dir> script it: busy/<node> makes opening <node> fail with EBUSY,
// max-timeout caps the timeouts it takes, bootstatus is its boot status, gpio-chips lists the
// GPIO chips.
#include "host_devices.h"

#include "sysfs.h"
#include "words.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <linux/watchdog.h>
#include <map>
#include <mutex>

namespace hwhost {
namespace {

namespace fs = std::filesystem;

// Declared ahead because a line keeps a reference to its maker; the line's members that log are
// defined below, once the full class is known.
class RecordingDevices;

// One requested line, whose state is the level in its file. Callers deal in logical levels and the
// file holds the physical one, so get and set both compare with activeLow_ to convert.
class RecordingLine final : public GpioLine {
public:
    RecordingLine(RecordingDevices& owner, fs::path file, std::string name, bool activeLow)
        : owner_(owner), file_(std::move(file)), name_(std::move(name)), activeLow_(activeLow) {}
    ~RecordingLine() override;
    int get() override;
    int set(bool level) override;

private:
    // Used by the destructor too, so a line must be destroyed before the devices object that made
    // it.
    RecordingDevices& owner_;
    fs::path file_;
    std::string name_;
    bool activeLow_;
};

// Hands out made-up descriptors and remembers the path behind each, so that later calls can be
// logged by path rather than by number. Errors come back as negative errno values.
class RecordingDevices final : public HostDevices {
public:
    // Making the gpio directory also makes dir_ itself, which log needs: an ofstream creates a
    // file but not its directory.
    explicit RecordingDevices(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(dir_ / "gpio"); }

    void log(const std::string& line) {
        // The file is opened, appended to and closed under the lock, so lines from several threads
        // do not mix and each is in the file when log returns.
        std::lock_guard lock(mutex_);
        std::ofstream(dir_ / "calls.log", std::ios::app) << line << "\n";
    }

    int open(const std::string& path, int) override {
        // Only the last path component counts: busy/watchdog0 blocks /dev/watchdog0. No descriptor
        // is used up by a refused open.
        if (fs::exists(dir_ / "busy" / fs::path(path).filename())) {
            log("open " + path + " EBUSY");
            return -EBUSY;
        }
        int fd = next_++;
        paths_[fd] = path;
        log("open " + path);
        return fd;
    }

    int ioctl(int fd, unsigned long request, void* arg) override {
        const std::string path = pathOf(fd);
        if (request == WDIOC_SETTIMEOUT) {
            // The log gets the timeout asked for, and the caller's variable the one granted. With
            // 60 in max-timeout, a request for 120 is logged as 120, leaves 60 in *arg and still
            // succeeds. Without a readable number in the file there is no cap.
            int* t = static_cast<int*>(arg);
            log("ioctl " + path + " WDIOC_SETTIMEOUT " + std::to_string(*t));
            auto max = readAttribute(dir_ / "max-timeout");
            auto v = max ? parseInteger(*max) : std::nullopt;
            if (v && *t > *v) *t = static_cast<int>(*v);
            return 0;
        }
        if (request == WDIOC_KEEPALIVE) {
            log("ioctl " + path + " WDIOC_KEEPALIVE");
            return 0;
        }
        if (request == WDIOC_GETBOOTSTATUS) {
            // A missing or non-numeric file counts as boot status 0.
            auto text = readAttribute(dir_ / "bootstatus");
            *static_cast<int*>(arg) = static_cast<int>(text ? parseInteger(*text).value_or(0) : 0);
            log("ioctl " + path + " WDIOC_GETBOOTSTATUS");
            return 0;
        }
        log("ioctl " + path + " " + std::to_string(request) + " ENOTTY");
        return -ENOTTY;
    }

    long write(int fd, const void* data, std::size_t size) override {
        const std::string path = pathOf(fd);
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Whole input_event records written to a path containing "input" are taken as events;
        // other data is logged as text below. Only tone events leave a log line, yet the full size
        // is reported as written.
        if (size % sizeof(input_event) == 0 && size > 0 && path.find("input") != std::string::npos) {
            for (std::size_t i = 0; i < size; i += sizeof(input_event)) {
                input_event e;
                // Copied out because the caller's bytes need not be aligned for an input_event.
                std::memcpy(&e, bytes + i, sizeof e);
                if (e.type == EV_SND && e.code == SND_TONE) log("write " + path + " tone " + std::to_string(e.value));
            }
            return static_cast<long>(size);
        }
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            char c = static_cast<char>(bytes[i]);
            // Printable ASCII stays as it is and the rest becomes hex, so a newline shows as \x0a
            // and a call stays on one log line.
            if (c >= 0x20 && c < 0x7f) text += c;
            else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
                text += hex;
            }
        }
        log("write " + path + " '" + text + "'");
        return static_cast<long>(size);
    }

    void close(int fd) override {
        // Logged before the erase, since pathOf needs the entry.
        log("close " + pathOf(fd));
        paths_.erase(fd);
    }

    std::unique_ptr<GpioLine> requestLine(const GpioRequest& r, std::string& error) override {
        fs::path file = dir_ / "gpio" / r.chip / r.line;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            error = "cannot make " + file.parent_path().string();
            return nullptr;
        }
        std::string name = r.chip + "/" + r.line;
        // An output file is overwritten with the initial level, while an input file that exists
        // keeps the level put there beforehand. A new input starts inactive: 1 in the file when
        // active-low, otherwise 0.
        log("request " + name + (r.output ? " output" : " input") + (r.activeLow ? " active-low" : ""));
        // The file holds the line's physical level, as a probe on the pin would show it.
        if (r.output) std::ofstream(file) << ((r.initial != r.activeLow) ? 1 : 0) << "\n";
        else if (!fs::exists(file)) std::ofstream(file) << (r.activeLow ? 1 : 0) << "\n";
        return std::make_unique<RecordingLine>(*this, file, name, r.activeLow);
    }

    std::vector<GpioChipInfo> gpioChips() override {
        std::vector<GpioChipInfo> chips;
        std::ifstream in(dir_ / "gpio-chips");
        std::string text, error;
        // Two forms are read: "chip <name> <label> <line count>" and "line <offset> <name>
        // [consumer]". A line belongs to the last chip above it, and a fourth word marks it as
        // used. Text that fits neither form is passed over.
        while (std::getline(in, text)) {
            auto words = splitWords(text, error);
            if (!words || words->empty()) continue;
            const auto& w = *words;
            if (w[0] == "chip" && w.size() == 4) {
                GpioChipInfo c;
                c.name = w[1];
                c.label = w[2];
                c.lines.resize(static_cast<std::size_t>(parseInteger(w[3]).value_or(0)));
                chips.push_back(std::move(c));
            } else if (w[0] == "line" && (w.size() == 3 || w.size() == 4) && !chips.empty()) {
                auto offset = parseInteger(w[1]);
                auto& lines = chips.back().lines;
                // The chip's count fixes the valid offsets: with 8 lines, 0 to 7 are taken and 8
                // is skipped.
                if (!offset || *offset < 0 || static_cast<std::size_t>(*offset) >= lines.size()) continue;
                auto& l = lines[static_cast<std::size_t>(*offset)];
                l.name = w[2];
                l.used = w.size() == 4;
                if (l.used) l.consumer = w[3];
            }
        }
        return chips;
    }

private:
    std::string pathOf(int fd) const {
        // An unknown descriptor still gets a printable name, such as "fd7".
        auto it = paths_.find(fd);
        return it == paths_.end() ? "fd" + std::to_string(fd) : it->second;
    }

    fs::path dir_;
    std::mutex mutex_;
    std::map<int, std::string> paths_;
    // Only ever counts up, so a closed descriptor's number is not given to a later open.
    int next_ = 100;
};

RecordingLine::~RecordingLine() { owner_.log("release " + name_); }

int RecordingLine::get() {
    auto text = readAttribute(file_);
    auto v = text ? parseInteger(*text) : std::nullopt;
    if (!v) return -EIO;
    // The file's physical level is turned into the logical one: a 1 reads as 0 on an active-low
    // line and as 1 on any other.
    return (*v != 0) != activeLow_ ? 1 : 0;
}

int RecordingLine::set(bool level) {
    std::ofstream out(file_);
    out << ((level != activeLow_) ? 1 : 0) << "\n";
    owner_.log("set " + name_ + " " + (level ? "1" : "0"));
    return out ? 0 : -EIO;
}

} // namespace

std::unique_ptr<HostDevices> recordingDevices(const std::string& dir) { return std::make_unique<RecordingDevices>(dir); }

} // namespace hwhost
