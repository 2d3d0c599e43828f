#include "channels.h"

#include "sysfs.h"

#include "platform/clock.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hwhost {
namespace {

// Enough for a few channels stuck at once without a thread per channel.
constexpr std::size_t kMaxWorkers = 8;

} // namespace

struct ChannelReader::State {
    struct Channel {
        std::filesystem::path file;
        std::string name;
        platform::UniqueFd fd; // kept open: a read is one pread, and it reads the same chip
        bool inflight = false;
        std::optional<long long> value;
        std::int64_t readAt = 0;    // platform clock time of the last good value
        std::int64_t triedAt = -1;  // of the last finished attempt
        ChannelStatus status = ChannelStatus::Unread;
        std::string problem;
        std::uint64_t batch = 0;    // the read() that queued it
    };

    Log log;
    std::mutex mutex;
    std::condition_variable work, done;
    std::vector<Channel> channels;
    std::vector<std::vector<std::size_t>> queue;  // jobs: channels one worker reads in turn
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;
    std::uint64_t batch = 0;        // of the read() waiting now
    std::size_t outstanding = 0;    // its channels not finished yet

    static void run(std::shared_ptr<State> self);
    void readOne(std::size_t index, std::unique_lock<std::mutex>& lock);
    void finish(Channel& c, ChannelStatus status, std::optional<long long> value, std::string problem);
};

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
    : state_(std::make_shared<State>()), budgetMs_(budgetMs), freshMs_(freshMs) {
    state_->log = std::move(log);
}

ChannelReader::~ChannelReader() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->work.notify_all();
}

int ChannelReader::add(const std::filesystem::path& file, const std::string& name) {
    std::lock_guard lock(state_->mutex);
    State::Channel c;
    c.file = file;
    c.name = name;
    state_->channels.push_back(std::move(c));
    return static_cast<int>(state_->channels.size() - 1);
}

void ChannelReader::retarget(int id, const std::filesystem::path& file) {
    std::lock_guard lock(state_->mutex);
    State::Channel& c = state_->channels[static_cast<std::size_t>(id)];
    if (c.file == file) return;
    c.file = file;
    c.triedAt = -1;
    // A read under way keeps its descriptor and drops its result when it sees the new file.
    if (!c.inflight) c.fd.reset();
}

bool ChannelReader::due(int id) const {
    std::lock_guard lock(state_->mutex);
    const State::Channel& c = state_->channels[static_cast<std::size_t>(id)];
    return !c.inflight && (c.triedAt < 0 || platform::clock().now() - c.triedAt >= freshMs_);
}

void ChannelReader::read(std::span<const int> ids) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    const std::int64_t now = platform::clock().now();
    std::vector<std::size_t> wanted, fast;
    ++s.batch;
    const std::size_t jobsBefore = s.queue.size();
    for (int id : ids) {
        State::Channel& c = s.channels[static_cast<std::size_t>(id)];
        // Still busy with a read that overran: the pass does not wait for it again.
        if (c.inflight) continue;
        if (c.triedAt >= 0 && now - c.triedAt < freshMs_) continue;
        c.inflight = true;
        c.batch = s.batch;
        wanted.push_back(static_cast<std::size_t>(id));
        // The channels that answered in time so far are read by one worker in turn (one hand-over
        // per pass); one that was slow gets a worker of its own, so that it holds up no other.
        if (c.status == ChannelStatus::Slow) s.queue.push_back({static_cast<std::size_t>(id)});
        else fast.push_back(static_cast<std::size_t>(id));
    }
    if (wanted.empty()) return;
    if (!fast.empty()) s.queue.push_back(std::move(fast));
    s.outstanding = wanted.size();
    while (s.idle < s.queue.size() && s.workers < kMaxWorkers) {
        std::thread(State::run, state_).detach();
        ++s.workers;
        ++s.idle;
    }
    for (std::size_t i = jobsBefore; i < s.queue.size(); ++i) s.work.notify_one();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs_);
    if (s.done.wait_until(lock, deadline, [&] { return s.outstanding == 0; })) return;
    for (std::size_t i : wanted) {
        State::Channel& c = s.channels[i];
        if (!c.inflight) continue;
        c.status = ChannelStatus::Slow;
        std::string age = c.value ? "the value of " + std::to_string(platform::clock().now() - c.readAt) + " ms ago"
                                  : "no value yet";
        s.log(c.name + ": no answer within " + std::to_string(budgetMs_) + " ms; serving " + age);
    }
}

ChannelReading ChannelReader::reading(int id) const {
    std::lock_guard lock(state_->mutex);
    const State::Channel& c = state_->channels[static_cast<std::size_t>(id)];
    ChannelReading r;
    r.value = c.value;
    r.age = c.value ? platform::clock().now() - c.readAt : -1;
    r.status = c.status;
    r.problem = c.problem;
    return r;
}

void ChannelReader::State::run(std::shared_ptr<State> self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
        self->work.wait(lock, [&] { return self->stopping || !self->queue.empty(); });
        if (self->stopping) return;
        std::vector<std::size_t> job = std::move(self->queue.front());
        self->queue.erase(self->queue.begin());
        --self->idle;
        for (std::size_t i : job) {
            self->readOne(i, lock);
            if (self->stopping) return;
            if (self->channels[i].batch == self->batch && self->outstanding > 0 && --self->outstanding == 0)
                self->done.notify_one();
        }
        ++self->idle;
    }
}

// The file stays open between reads: a pread at 0 asks the driver again, costs no path walk, and
// reads the chip that was found even when another one takes its hwmonN; a chip that goes away
// answers ENODEV. Opening is where a sensor behind a slow bus may block, so the lock is let go.
namespace {

struct RawRead {
    ssize_t n = -1;
    int error = 0;
};

RawRead readOnce(platform::UniqueFd& fd, const std::filesystem::path& file, char* buf, std::size_t size) {
    RawRead r;
    if (!fd) {
        fd.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            r.error = errno;
            return r;
        }
    }
    do
        r.n = ::pread(fd.get(), buf, size, 0);
    while (r.n < 0 && errno == EINTR);
    if (r.n < 0 && errno == ESPIPE) {
        // Not seekable (a FIFO standing in for a hung sensor): read once, open again next time.
        do
            r.n = ::read(fd.get(), buf, size);
        while (r.n < 0 && errno == EINTR);
        if (r.n < 0) r.error = errno;
        fd.reset();
        return r;
    }
    if (r.n < 0) r.error = errno;
    struct stat st {};
    // A file removed from a tree that is not sysfs still reads its old bytes: it is gone as well.
    if (!r.error && ::fstat(fd.get(), &st) == 0 && st.st_nlink == 0) r.error = ENOENT;
    if (r.error) fd.reset();
    return r;
}

} // namespace

void ChannelReader::State::readOne(std::size_t index, std::unique_lock<std::mutex>& lock) {
    std::filesystem::path file = channels[index].file;
    // The worker holds the descriptor while it reads; retarget leaves a channel in flight alone.
    platform::UniqueFd fd = std::move(channels[index].fd);
    const bool reopened = !fd;
    lock.unlock();
    char buf[64];
    RawRead r = readOnce(fd, file, buf, sizeof buf - 1);
    // A kept descriptor whose file was replaced: the path may hold the file again.
    if (r.error == ENOENT && !reopened) r = readOnce(fd, file, buf, sizeof buf - 1);
    lock.lock();
    Channel& c = channels[index];
    if (stopping || c.file != file) {
        // Pointed elsewhere meanwhile: this result belongs to the old file.
        c.inflight = false;
        return;
    }
    c.fd = std::move(fd);
    const int error = r.error;
    const ssize_t n = r.n;
    if (error == ENOENT || error == ENODEV || error == ENXIO) {
        finish(c, ChannelStatus::Missing, std::nullopt, "missing (" + std::string(std::strerror(error)) + ")");
    } else if (error) {
        finish(c, ChannelStatus::Unreadable, std::nullopt, std::string("unreadable: ") + std::strerror(error));
    } else {
        std::string text(buf, static_cast<std::size_t>(n));
        auto v = parseInteger(text);
        if (v) {
            finish(c, ChannelStatus::Ok, v, "");
        } else {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            if (text.size() > 32) text = text.substr(0, 32) + "...";
            finish(c, ChannelStatus::Garbage, std::nullopt, "not a number: '" + text + "'");
        }
    }
}

void ChannelReader::State::finish(Channel& c, ChannelStatus status, std::optional<long long> value, std::string problem) {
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
        if (before != ChannelStatus::Unread) log(c.name + ": works again");
    } else {
        log(c.name + ": " + c.problem);
    }
}

} // namespace hwhost
