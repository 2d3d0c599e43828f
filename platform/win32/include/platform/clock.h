// One clock behind Sleep, GetTickCount, GetLocalTime, timers and waits: real by default,
// virtual in tests so that long pauses run at once and can be asserted exactly.
#pragma once

#include "platform/api.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Milliseconds since an arbitrary epoch, monotonic.
using Millis = std::int64_t;

struct LocalTime {
    int year, month, dayOfWeek, day, hour, minute, second, millisecond;
};

class PLATFORM_API Clock {
public:
    virtual ~Clock() = default;
    virtual Millis now() const = 0;
    virtual void sleep(Millis ms) = 0;
    // Wall-clock date and time in the machine's local zone.
    virtual LocalTime localTime() const = 0;
    // Waits on cv until pred() holds or the clock reaches deadline; returns pred().
    // A virtual clock never blocks past the deadline: it advances itself when nothing else can happen.
    virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                           const std::function<bool()>& pred) = 0;
    // A sleep that pred() cuts short (cv is notified when it may hold); returns pred(). Unlike a
    // timed wait it is a sleep: a virtual clock records it and moves on by ms unless pred() holds.
    virtual bool sleepUnless(Millis ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             const std::function<bool()>& pred) = 0;
};

class PLATFORM_API RealClock final : public Clock {
public:
    Millis now() const override;
    void sleep(Millis ms) override;
    LocalTime localTime() const override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                   const std::function<bool()>& pred) override;
    bool sleepUnless(Millis ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     const std::function<bool()>& pred) override;
};

// Time moves only when someone sleeps or a test advances it. Every sleep is recorded.
class PLATFORM_API VirtualClock final : public Clock {
public:
    explicit VirtualClock(Millis start = 0, LocalTime wallStart = {2026, 1, 4, 1, 12, 0, 0, 0});
    Millis now() const override;
    void sleep(Millis ms) override;
    LocalTime localTime() const override;
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                   const std::function<bool()>& pred) override;
    bool sleepUnless(Millis ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     const std::function<bool()>& pred) override;

    void advance(Millis ms);
    std::vector<Millis> sleeps() const;
    void clearSleeps();

private:
    mutable std::mutex mutex_;
    Millis now_;
    Millis start_;
    LocalTime wallStart_;
    std::vector<Millis> sleeps_;
};

// The real clock, but its wall clock stands still at one date and time: a machine whose programs
// show the same times on every run (machine.conf "clock.wall"). Timers and waits still take real time.
class PLATFORM_API StoppedWallClock final : public Clock {
public:
    explicit StoppedWallClock(LocalTime wall) : wall_(wall) {}
    Millis now() const override { return real_.now(); }
    void sleep(Millis ms) override { real_.sleep(ms); }
    LocalTime localTime() const override { return wall_; }
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                   const std::function<bool()>& pred) override {
        return real_.waitUntil(cv, lock, deadline, pred);
    }
    bool sleepUnless(Millis ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     const std::function<bool()>& pred) override {
        return real_.sleepUnless(ms, cv, lock, pred);
    }

private:
    RealClock real_;
    LocalTime wall_;
};

// "YYYY-MM-DD HH:MM:SS" as a local time, its day of the week filled in; nullopt when the text is
// not one or names no such day.
PLATFORM_API std::optional<LocalTime> parseLocalTime(const std::string& text);

// The process-wide clock. setClock(nullptr) restores the real one.
PLATFORM_API Clock& clock();
PLATFORM_API void setClock(std::shared_ptr<Clock> clock);

} // namespace platform
