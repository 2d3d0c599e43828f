/*
 * Keeps the latest result of one refresh function and runs that function on a thread of its own.
 * kick() sets wanted_; work() trades it for busy_, reads without the lock and publishes the
 * result; collect() waits for both flags to clear, or for its deadline, and copies the cache. The
 * flags, times and cache are guarded by mutex_. collect() starts nothing itself, so callers kick
 * first.
 */
#include "source.h"

namespace hwexporter {

Source::Source(std::string name, std::chrono::milliseconds maxAge, std::chrono::milliseconds budget, Refresh refresh)
    : name_(std::move(name)), maxAge_(maxAge), budget_(budget), refresh_(std::move(refresh)) {
    // thread_ is the last member declared, so everything work() touches is initialised by now.
    thread_ = std::thread([this] { work(); });
}

Source::~Source() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Waits for a reading under way to return, however long that takes.
    thread_.join();
}

void Source::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || wanted_; });
        if (stop_) return;
        wanted_ = false;
        busy_ = true;
        // The lock is released during the reading, so collect() can time out and still copy the
        // old cache.
        lock.unlock();
        Families fresh;
        auto start = Clock::now();
        bool ok = false;
        try {
            ok = refresh_(fresh);
        } catch (const std::exception&) {
            ok = false;
        }
        auto took = std::chrono::duration<double>(Clock::now() - start).count();
        auto wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        lock.lock();
        busy_ = false;
        everTried_ = true;
        lastOk_ = ok;
        lastDuration_ = took;
        // Age counts from the start of a reading, failed ones included.
        readAt_ = start;
        // A failed reading drops the old values: a vanished board must not look healthy.
        if (ok) {
            cache_ = std::move(fresh);
            lastSuccessUnix_ = wall - took;
        } else {
            cache_.clear();
        }
        ++generation_;
        changed_.notify_all();
    }
}

void Source::kick() {
    std::lock_guard lock(mutex_);
    if (!busy_ && !wanted_ && stale(Clock::now())) {
        wanted_ = true;
        changed_.notify_all();
    }
}

Families Source::collect(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !busy_ && !wanted_; });
    bool answered = everTried_ && !busy_;
    Families out = cache_;
    FamilyWriter w(out);
    Labels l{{"source", name_}};
    w.gauge("hwexporter_source_up",
            "1 when the source's last reading succeeded and was not overdue at this scrape, else 0.", l,
            answered && lastOk_ ? 1 : 0);
    w.gauge("hwexporter_source_last_success_timestamp_seconds",
            "Unix time of the source's last good reading (0 before the first one).", l, lastSuccessUnix_);
    w.gauge("hwexporter_source_duration_seconds", "How long the source's last completed reading took.", l,
            lastDuration_);
    return out;
}

} // namespace hwexporter
