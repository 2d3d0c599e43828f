// The clocks behind the platform's time functions (kernel/time.cpp); portable, as the Windows
// build's tests use them too.
#include "platform/clock.h"

#include <algorithm>
#include <vector>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

namespace platform {

namespace {

#ifdef _WIN32
void localtime_r(const std::time_t* t, std::tm* tm) { localtime_s(tm, t); }
void gmtime_r(const std::time_t* t, std::tm* tm) { gmtime_s(tm, t); }
std::time_t timegm(std::tm* tm) { return _mkgmtime(tm); }
#endif

LocalTime fromTm(const std::tm& tm, int ms) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_wday, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

// A wall time `elapsed` ms after `start`, its fields (and day of the week) normalised; the zone
// plays no part.
LocalTime later(const LocalTime& start, Millis elapsed) {
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day;
    tm.tm_hour = start.hour;
    tm.tm_min = start.minute;
    tm.tm_sec = start.second;
    Millis totalMs = start.millisecond + elapsed;
    tm.tm_sec += static_cast<int>(totalMs / 1000);
    tm.tm_isdst = 0;
    std::time_t t = timegm(&tm); // normalises the fields; the virtual wall clock has no zone
    std::tm out{};
    gmtime_r(&t, &out);
    return fromTm(out, static_cast<int>(totalMs % 1000));
}

std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;
// clock() hands out references; a replaced clock stays alive for a thread still sleeping on it.
std::vector<std::shared_ptr<Clock>>* g_retiredClocks = new std::vector<std::shared_ptr<Clock>>;

Clock& realClock() {
    static RealClock* c = new RealClock;
    return *c;
}

} // namespace

Millis RealClock::now() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleep(Millis ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LocalTime RealClock::localTime() const {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return fromTm(tm, ms);
}

bool RealClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                          const std::function<bool()>& pred) {
    using namespace std::chrono;
    // An endless wait has no time point: converting it would overflow and end the wait at once.
    if (deadline == std::numeric_limits<Millis>::max()) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, milliseconds(std::max<Millis>(0, deadline - now())), pred);
}

bool RealClock::sleepUnless(Millis ms, std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            const std::function<bool()>& pred) {
    return cv.wait_for(lock, std::chrono::milliseconds(std::max<Millis>(0, ms)), pred);
}

VirtualClock::VirtualClock(Millis start, LocalTime wallStart) : now_(start), start_(start), wallStart_(wallStart) {}

Millis VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::sleep(Millis ms) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(ms);
    now_ += ms;
}

void VirtualClock::advance(Millis ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
}

LocalTime VirtualClock::localTime() const {
    Millis elapsed;
    {
        std::lock_guard lock(mutex_);
        elapsed = now_ - start_;
    }
    return later(wallStart_, elapsed);
}

bool VirtualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                             const std::function<bool()>& pred) {
    if (pred()) return true;
    if (deadline == std::numeric_limits<Millis>::max()) {
        cv.wait(lock, pred);
        return true;
    }
    // Nothing to wait for in virtual time: the deadline arrives at once.
    {
        std::lock_guard clockLock(mutex_);
        if (now_ < deadline) now_ = deadline;
    }
    return pred();
}

bool VirtualClock::sleepUnless(Millis ms, std::condition_variable&, std::unique_lock<std::mutex>&,
                               const std::function<bool()>& pred) {
    if (pred()) return true;
    sleep(ms);
    return pred();
}

std::vector<Millis> VirtualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void VirtualClock::clearSleeps() {
    std::lock_guard lock(mutex_);
    sleeps_.clear();
}

std::optional<LocalTime> parseLocalTime(const std::string& text) {
    LocalTime t{};
    char end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                    &end) != 6)
        return std::nullopt;
    LocalTime normal = later(t, 0);
    // A field out of its range (13th month, 31 February) moves the others: no such time.
    if (normal.year != t.year || normal.month != t.month || normal.day != t.day || normal.hour != t.hour ||
        normal.minute != t.minute || normal.second != t.second)
        return std::nullopt;
    return normal;
}

Clock& clock() {
    std::lock_guard lock(g_clockMutex);
    return g_clock ? *g_clock : realClock();
}

void setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(g_clockMutex);
    if (g_clock) g_retiredClocks->push_back(std::move(g_clock));
    g_clock = std::move(clock);
}

} // namespace platform
