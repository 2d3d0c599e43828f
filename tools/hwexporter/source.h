// One source of metrics (the board, the mirror, SMART, the event log) behind a cache: a scrape
// never waits on slow hardware longer than the source's budget, and each source says when it last
// answered.
#pragma once

#include "families.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hwexporter {

class Source {
public:
    using Clock = std::chrono::steady_clock;
    // Fills the families of one reading; false when the hardware did not answer.
    using Refresh = std::function<bool(Families&)>;

    // Readings younger than maxAge are served from the cache; an older one is refreshed on its
    // own thread and waited for at most `budget`, else the last good reading is served.
    Source(std::string name, std::chrono::milliseconds maxAge, std::chrono::milliseconds budget, Refresh refresh);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& name() const { return name_; }
    // Starts a reading when the cached one is older than maxAge (a scrape kicks every source
    // first, so their readings run side by side).
    void kick();
    // The source's families plus hwexporter_source_* about its health; waits for a reading under
    // way until `deadline` at most.
    Families collect(Clock::time_point deadline);
    std::chrono::milliseconds budget() const { return budget_; }

private:
    void work();
    bool stale(Clock::time_point now) const { return !everTried_ || now - readAt_ >= maxAge_; }

    std::string name_;
    std::chrono::milliseconds maxAge_, budget_;
    Refresh refresh_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false, busy_ = false, stop_ = false, everTried_ = false;
    bool lastOk_ = false;
    unsigned long long generation_ = 0;   // completed refreshes
    Clock::time_point readAt_{};          // start of the reading in the cache
    double lastSuccessUnix_ = 0;          // wall time of the last good reading
    double lastDuration_ = 0;
    Families cache_;
    std::thread thread_;
};

} // namespace hwexporter
