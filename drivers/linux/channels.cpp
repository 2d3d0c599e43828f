#include "channels.h"

#include "sysfs.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hwhost {
namespace {

// Enough for a few channels stuck at once without a thread per channel.
constexpr std::size_t kMaxWorkers = 8;

} // namespace

const char* statusName(ChannelStatus s) {
    switch (s) {
    case ChannelStatus::Unread: return "unread";
    case ChannelStatus::Ok: return "ok";
    case ChannelStatus::Slow: return "slow";
    case ChannelStatus::Missing: return "missing";
    case ChannelStatus::Unreadable: return "unreadable";
    case ChannelStatus::Garbage: return "garbage";
    }
    return "";
}

ChannelReader::ChannelReader(int budgetMs, int freshMs, Log log)
    : budgetMs_(budgetMs), freshMs_(freshMs), log_(std::move(log)) {}

ChannelReader::~ChannelReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    // A worker stuck in a read of a hung sensor cannot be joined; it owns nothing of ours.
    for (auto& t : workers_) t.detach();
    std::lock_guard lock(mutex_);
    for (auto& c : channels_)
        if (c.fd >= 0 && !c.inflight) ::close(c.fd);
}

int ChannelReader::add(const std::filesystem::path& file, const std::string& name) {
    std::lock_guard lock(mutex_);
    Channel c;
    c.file = file;
    c.name = name;
    channels_.push_back(std::move(c));
    return static_cast<int>(channels_.size() - 1);
}

void ChannelReader::retarget(int id, const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    Channel& c = channels_[static_cast<std::size_t>(id)];
    if (c.file == file || c.inflight) return;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.file = file;
    c.triedAt = -1;
}

void ChannelReader::read(std::span<const int> ids) {
    std::unique_lock lock(mutex_);
    const std::int64_t now = platform::clock().now();
    std::vector<std::size_t> wanted;
    for (int id : ids) {
        Channel& c = channels_[static_cast<std::size_t>(id)];
        // Still busy with a read that overran: the pass does not wait for it again.
        if (c.inflight) continue;
        if (c.triedAt >= 0 && now - c.triedAt < freshMs_) continue;
        c.inflight = true;
        queue_.push_back(static_cast<std::size_t>(id));
        wanted.push_back(static_cast<std::size_t>(id));
    }
    if (wanted.empty()) return;
    while (idle_ < queue_.size() && workers_.size() < kMaxWorkers) {
        workers_.emplace_back([this] { work(); });
        ++idle_;
    }
    work_.notify_all();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs_);
    auto allDone = [&] {
        return std::none_of(wanted.begin(), wanted.end(), [&](std::size_t i) { return channels_[i].inflight; });
    };
    if (done_.wait_until(lock, deadline, allDone)) return;
    for (std::size_t i : wanted) {
        Channel& c = channels_[i];
        if (!c.inflight || c.status == ChannelStatus::Slow) continue;
        c.status = ChannelStatus::Slow;
        std::string age = c.value ? "the value of " + std::to_string(platform::clock().now() - c.readAt) + " ms ago"
                                  : "no value yet";
        log_(c.name + ": no answer within " + std::to_string(budgetMs_) + " ms; serving " + age);
    }
}

ChannelReading ChannelReader::reading(int id) const {
    std::lock_guard lock(mutex_);
    const Channel& c = channels_[static_cast<std::size_t>(id)];
    ChannelReading r;
    r.value = c.value;
    r.age = c.value ? platform::clock().now() - c.readAt : -1;
    r.status = c.status;
    r.problem = c.problem;
    return r;
}

void ChannelReader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::size_t i = queue_.front();
        queue_.erase(queue_.begin());
        --idle_;
        lock.unlock();
        readOne(i);
        lock.lock();
        ++idle_;
        done_.notify_all();
    }
}

// Runs on a worker without the lock; only this worker touches the channel's descriptor meanwhile.
void ChannelReader::readOne(std::size_t index) {
    int fd;
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        fd = channels_[index].fd;
        file = channels_[index].file;
    }
    char buf[64];
    ssize_t n = -1;
    int error = 0;
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        do n = ::pread(fd, buf, sizeof buf - 1, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) error = errno;
    }
    std::lock_guard lock(mutex_);
    Channel& c = channels_[index];
    if (stopping_) {
        if (fd >= 0) ::close(fd);
        c.inflight = false;
        return;
    }
    // A failed descriptor is dropped: a chip that comes back is a new file.
    if (error && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    c.fd = fd;
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
        finish(c, ChannelStatus::Missing, std::nullopt, "missing (" + std::string(std::strerror(error)) + ")");
    } else if (error) {
        finish(c, ChannelStatus::Unreadable, std::nullopt, std::string("unreadable: ") + std::strerror(error));
    } else {
        std::string text(buf, static_cast<std::size_t>(n));
        auto v = parseInteger(text);
        if (v) finish(c, ChannelStatus::Ok, v, "");
        else {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.size() > 32) text = text.substr(0, 32) + "...";
            finish(c, ChannelStatus::Garbage, std::nullopt, "not a number: '" + text + "'");
        }
    }
}

void ChannelReader::finish(Channel& c, ChannelStatus status, std::optional<long long> value, std::string problem) {
    const std::int64_t now = platform::clock().now();
    c.inflight = false;
    c.triedAt = now;
    ChannelStatus before = c.status;
    bool changed = status != before || problem != c.problem;
    if (value) {
        c.value = value;
        c.readAt = now;
    } else {
        // A channel that fails has no value to serve: an old one would hide the fault.
        c.value.reset();
    }
    c.status = status;
    c.problem = std::move(problem);
    if (!changed) return;
    if (status == ChannelStatus::Ok) {
        if (before != ChannelStatus::Unread && before != ChannelStatus::Ok) log_(c.name + ": works again");
    } else {
        log_(c.name + ": " + c.problem);
    }
}

} // namespace hwhost
