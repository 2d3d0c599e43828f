/*
 * Checks the platform clocks through Sleep, GetTickCount and GetLocalTime and through their own
 * timed waits. The clock in force is shared by the whole program, so the tests put a virtual or
 * stopped clock in place, call the Win32 functions and then take it out again. The tests on
 * RealClock make an object of their own and need a second thread to wake them.
 */
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using platform::testing::TempMachine;

TEST(VirtualClock, RecordsEverySleepAndMovesTimeWithoutWaiting) {
    TempMachine machine;
    auto& clock = machine.useVirtualClock();
    // Later checks compare differences from this reading, so they don't depend on where the count
    // starts, and unsigned subtraction stays right even if it wraps.
    DWORD start = GetTickCount();
    // 1000 busy retries of 100 ms and an hour's snooze would take a real clock 1 h 1 min 40 s.
    for (int i = 0; i < 1000; ++i) Sleep(100);
    Sleep(3600 * 1000);
    Sleep(0);
    auto sleeps = clock.sleeps();
    // 1000 retries, the hour and the zero sleep make 1002: a sleep of 0 moves no time but is still
    // recorded.
    ASSERT_EQ(sleeps.size(), 1002u);
    EXPECT_EQ(sleeps[0], 100);
    EXPECT_EQ(sleeps[999], 100);
    EXPECT_EQ(sleeps[1000], 3600 * 1000);
    EXPECT_EQ(sleeps[1001], 0);
    EXPECT_EQ(GetTickCount() - start, 100u * 1000 + 3600u * 1000);

    // Clearing drops the record but doesn't turn time back: the last check still counts from
    // start, 3700000 + 250 ms.
    clock.clearSleeps();
    clock.advance(250); // time a test moves on is not a sleep
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(GetTickCount() - start, 100u * 1000 + 3600u * 1000 + 250);
}

TEST(VirtualClock, LocalTimeFollowsAcrossMidnightAndMonths) {
    TempMachine machine;
    machine.useVirtualClock(); // starts Thursday 1 January 2026, 12:00:00.000
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2026);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 4);
    EXPECT_EQ(t.wHour, 12);
    Sleep(12 * 3600 * 1000 - 1); // 23:59:59.999
    GetLocalTime(&t);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wHour, 23);
    EXPECT_EQ(t.wMinute, 59);
    EXPECT_EQ(t.wSecond, 59);
    EXPECT_EQ(t.wMilliseconds, 999);
    // The first millisecond crosses midnight into 2 January and 31 days more give 2 February. The
    // 31u matters: 2678400000 doesn't fit a 32-bit int but fits an unsigned one.
    Sleep(1 + 31u * 24 * 3600 * 1000); // 2 February, a Monday
    GetLocalTime(&t);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wDayOfWeek, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMilliseconds, 0);
}

TEST(StoppedWallClock, ShowsOneTimeWhileRealTimePasses) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"2026-01-04 12:00:00", true},  {"2024-02-29 23:59:59", true}, {"2026-02-29 12:00:00", false},
                 {"2026-13-01 00:00:00", false}, {"2026-01-04 24:00:00", false}, {"2026-01-04", false},
                 {"2026-01-04 12:00:00 UTC", false}, {"noon", false}};
    // Impossible dates are refused, not rolled over: 29 February passes in 2024, a leap year, and
    // fails in 2026.
    for (const auto& c : cases) EXPECT_EQ(platform::parseLocalTime(c.text).has_value(), c.valid) << c.text;
    auto wall = platform::parseLocalTime("2026-01-04 12:30:15");
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->dayOfWeek, 0); // a Sunday

    TempMachine machine;
    platform::setClock(std::make_shared<platform::StoppedWallClock>(*wall));
    DWORD before = GetTickCount();
    Sleep(20);
    // A lower bound alone, because a real sleep may last longer than asked.
    EXPECT_GE(GetTickCount() - before, 20u);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    using Fields = std::tuple<int, int, int, int, int, int, int, int>;
    EXPECT_EQ(Fields(t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds),
              Fields(2026, 1, 4, 0, 12, 30, 15, 0));
    platform::setClock(nullptr);
}

TEST(VirtualClock, TimedWaitReachesItsDeadlineAtOnce) {
    TempMachine machine;
    auto& clock = machine.useVirtualClock();
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    platform::Millis t0 = clock.now();
    // Nothing notifies cv and the condition stays false, so the deadline alone can end this wait.
    // The result is the condition's value, and the three minutes pass in virtual time without
    // being recorded as a sleep.
    EXPECT_FALSE(clock.waitUntil(cv, lock, t0 + 180000, [] { return false; }));
    EXPECT_EQ(clock.now(), t0 + 180000);
    EXPECT_TRUE(clock.sleeps().empty());
}

// Another thread sets the flag after 20 ms and tells the waiters.
std::thread SetLater(std::mutex& m, std::condition_variable& cv, bool& flag) {
    // The thread keeps pointers to the caller's objects, so the caller must join it before they go
    // out of scope.
    return std::thread([m = &m, cv = &cv, flag = &flag] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Setting the flag under the waiters' mutex keeps a waiter from testing it, missing the
        // change and then sleeping through the notification.
        std::lock_guard lock(*m);
        *flag = true;
        cv->notify_all();
    });
}

TEST(RealClock, EndlessWaitEndsOnlyWhenTheConditionHolds) {
    platform::RealClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::thread setter = SetLater(m, cv, ready);
    // Either thread may get the mutex first: if the setter does, the condition already holds when
    // the wait begins.
    std::unique_lock lock(m);
    EXPECT_TRUE(clock.waitUntil(cv, lock, std::numeric_limits<platform::Millis>::max(), [&] { return ready; }));
    EXPECT_TRUE(ready);
    // Had the wait ended too early, the setter would still need this mutex, and joining it while
    // holding the lock would hang.
    lock.unlock();
    setter.join();
}

// A sleep a condition cuts short: recorded as a sleep in virtual time, woken at once in real time.
TEST(Clock, SleepUnlessIsASleepThatItsConditionEnds) {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    {
        TempMachine machine;
        auto& clock = machine.useVirtualClock();
        std::unique_lock lock(m);
        platform::Millis t0 = clock.now();
        EXPECT_FALSE(clock.sleepUnless(10000, cv, lock, [&] { return stop; }));
        stop = true;
        EXPECT_TRUE(clock.sleepUnless(10000, cv, lock, [&] { return stop; }));
        // One entry, though there were two calls: the second found stop already true, so it
        // neither recorded a sleep nor moved time on.
        EXPECT_EQ(clock.sleeps(), std::vector<platform::Millis>{10000});
        EXPECT_EQ(clock.now(), t0 + 10000);
    }
    platform::RealClock clock;
    // Still true from the virtual half, which would end the real sleep before the waker had run.
    stop = false;
    std::thread waker = SetLater(m, cv, stop);
    std::unique_lock lock(m);
    platform::Millis t0 = clock.now();
    EXPECT_TRUE(clock.sleepUnless(10000, cv, lock, [&] { return stop; }));
    EXPECT_LT(clock.now() - t0, 5000); // woken, not timed out
    lock.unlock();
    waker.join();
}

TEST(Clock, RealAgainAfterTheMachineGoes) {
    {
        TempMachine machine;
        machine.useVirtualClock();
        EXPECT_NE(dynamic_cast<platform::VirtualClock*>(&platform::clock()), nullptr);
    }
    EXPECT_NE(dynamic_cast<platform::RealClock*>(&platform::clock()), nullptr);
}

} // namespace

namespace {

// A thread that looked the clock up before a test replaced it must not be left holding freed memory.
TEST(ClockInForce, AReplacedClockStaysUsableThroughAReferenceTakenBefore) {
    auto first = std::make_shared<platform::VirtualClock>();
    platform::setClock(first);
    platform::Clock& held = platform::clock();
    std::weak_ptr<platform::VirtualClock> watch = first;
    // From here on the test owns no share of the first clock, so watch shows whether the platform
    // still keeps it alive.
    first.reset();
    // Starting at 500 tells the two clocks apart: the held one goes from 0 to 10 while the new one
    // stays at 500.
    platform::setClock(std::make_shared<platform::VirtualClock>(500));
    EXPECT_FALSE(watch.expired());
    held.sleep(10);
    EXPECT_EQ(held.now(), 10);
    EXPECT_EQ(platform::clock().now(), 500);
    platform::setClock(nullptr);
}

} // namespace
