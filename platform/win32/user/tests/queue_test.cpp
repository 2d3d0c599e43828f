// Queues, sending across threads, the quit message and timers on the virtual clock.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Filled by recordProc while a test dispatches messages and compared at the end of that test. The
// vectors outlive one test, so SetUp empties them; otherwise the exact comparisons would see
// entries left by the test before.
std::vector<UINT> g_seen;
std::vector<std::pair<UINT_PTR, platform::Millis>> g_ticks;
DWORD g_answeredOn = 0;

LRESULT CALLBACK recordProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // For WM_TIMER, w is the timer id, so a tick is stored as the pair of id and clock reading.
    // That lets a test check both which timer ran and when.
    if (msg == WM_TIMER) g_ticks.emplace_back(w, platform::clock().now());
    // Answered before the g_seen line, so this message is not recorded there. Returning w * 2
    // gives the sender a value that a default reply of 0 cannot imitate, and the thread id shows
    // where the procedure ran.
    if (msg == WM_USER + 300) {
        g_answeredOn = GetCurrentThreadId();
        return static_cast<LRESULT>(w * 2);
    }
    // Messages below WM_USER, such as those sent during creation, stay out of the list so that
    // tests can compare it exactly.
    if (msg >= WM_USER) g_seen.push_back(msg);
    return DefWindowProcA(h, msg, w, l);
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_ticks.clear();
        // The static initializer runs once per process. A second RegisterClassA under the same
        // name returns 0, so registering in each SetUp would fail from the second test on.
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = recordProc;
            wc.lpszClassName = "QueueTestWnd";
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        hwnd = CreateWindowExA(0, "QueueTestWnd", "q", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        // Some tests destroy the window themselves, so it is checked first. The tests share one
        // thread and therefore one queue, and draining it keeps leftovers from reaching the next
        // test.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Being a member, it is built before SetUp and destroyed after TearDown, so the window lives
    // entirely within its lifetime.
    platform::testing::TempMachine machine;
    HWND hwnd = nullptr;
};

TEST_F(QueueTest, PeekWithoutRemovalLeavesTheMessageAndFiltersByRange) {
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    MSG m{};
    // PM_NOREMOVE must leave the first message queued. The filtered peek then takes WM_USER + 2
    // from behind it, and the last two peeks show that WM_USER + 1 remained and nothing else did.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, QuitComesAfterPostedMessagesAndCarriesItsCode) {
    // Quit is requested before the post on purpose: the posted message must still come out first,
    // and GetMessageA returns FALSE with the code 7 in wParam after that.
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER + 3, 0, 0);
    MSG m{};
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(g_seen, std::vector<UINT>{WM_USER + 3});
}

TEST_F(QueueTest, PostingToAThreadWithoutQueueFails) {
    EXPECT_FALSE(PostThreadMessageA(0x7ffffff0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(QueueTest, WmQuitPostedToAThreadEndsItsLoop) {
    std::promise<DWORD> ready;
    std::atomic<int> dispatched{0};
    std::thread t([&] {
        MSG m;
        // The main thread may post as soon as it has the id, and posting to a thread without a
        // queue fails. The promise is therefore fulfilled after this call.
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        ready.set_value(GetCurrentThreadId());
        while (GetMessageA(&m, nullptr, 0, 0)) ++dispatched;
        EXPECT_EQ(m.wParam, 42u);
    });
    DWORD id = ready.get_future().get();
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 5, 0, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 42, 0));
    t.join();
    // WM_USER + 5 is counted once. WM_QUIT makes GetMessageA return 0, so it ends the loop without
    // being counted.
    EXPECT_EQ(dispatched.load(), 1);
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0)); // the queue left with its thread
}

TEST_F(QueueTest, SendMessageAcrossThreadsWaitsForTheOwnerToAnswer) {
    std::atomic<bool> returned{false};
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageA(hwnd, WM_USER + 300, 21, 0);
        returned = true;
    });
    // The owner does not look at its queue for a while: the sender must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // Runs sent messages on this thread, the owner of hwnd, until the sender has its reply or
    // 20000 ms have passed. The reply is 21 * 2 = 42.
    bool answered = platform::ui::waitAnsweringSent([&] { return returned.load(); }, platform::clock().now() + 20000);
    // The join also makes the plain variable result readable here, because the sender's write
    // happens before it.
    sender.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(g_answeredOn, GetCurrentThreadId());
}

TEST_F(QueueTest, SendMessageToAWindowOfAThreadThatEndsReturnsZero) {
    std::promise<HWND> made;
    std::promise<void> release;
    std::thread owner([&] {
        HWND w = CreateWindowExA(0, "QueueTestWnd", "o", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made.set_value(w);
        release.get_future().wait();
    });
    HWND other = made.get_future().get();
    // The send has to block on a thread of its own, since this one must go on to release the
    // owner. The owner never reads its queue, so the send can finish only through the end of that
    // thread.
    auto pending = std::async(std::launch::async, [&] { return SendMessageA(other, WM_USER + 300, 1, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    owner.join();
    // The procedure would have answered 1 * 2 = 2, so 0 shows that the send was given up and not
    // handled.
    EXPECT_EQ(pending.get(), 0);
    EXPECT_FALSE(IsWindow(other));
}

TEST_F(QueueTest, TimersRunInOrderOnTheVirtualClockAndAnHourPassesAtOnce) {
    // With the virtual clock the wait for an hour does not take an hour, and tick times can be
    // compared exactly.
    auto& clock = machine.useVirtualClock();
    platform::Millis start = clock.now();
    SetTimer(hwnd, 1, 3600000, nullptr);
    SetTimer(hwnd, 2, 1000, nullptr);
    MSG m;
    while (g_ticks.size() < 4 && GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    // The 1000 ms timer comes due at 1000, 2000, 3000 and 4000 after start, long before the first
    // tick of the 3600000 ms timer, so all four entries carry id 2.
    ASSERT_EQ(g_ticks.size(), 4u);
    EXPECT_EQ(g_ticks[0], std::make_pair(UINT_PTR{2}, start + 1000));
    EXPECT_EQ(g_ticks[1], std::make_pair(UINT_PTR{2}, start + 2000));
    EXPECT_EQ(g_ticks[2], std::make_pair(UINT_PTR{2}, start + 3000));
    EXPECT_EQ(g_ticks[3], std::make_pair(UINT_PTR{2}, start + 4000));
    // The first call removes the timer and the second finds none. With timer 2 gone, the next
    // message is timer 1, still due at start + 3600000 as counted from its SetTimer.
    EXPECT_TRUE(KillTimer(hwnd, 2));
    EXPECT_FALSE(KillTimer(hwnd, 2));
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    DispatchMessageA(&m);
    EXPECT_EQ(g_ticks.back(), std::make_pair(UINT_PTR{1}, start + 3600000));
}

TEST_F(QueueTest, DestroyingAWindowStopsItsTimers) {
    machine.useVirtualClock();
    SetTimer(hwnd, 1, 100, nullptr);
    DestroyWindow(hwnd);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(SetTimer(hwnd, 1, 100, nullptr));
}

int g_procTicks = 0;
void CALLBACK countTick(HWND, UINT, UINT_PTR, DWORD) { ++g_procTicks; }

TEST_F(QueueTest, TimerProcedureRunsFromDispatch) {
    machine.useVirtualClock();
    g_procTicks = 0;
    // With no window the id passed in is not used as a name; the returned id identifies the timer
    // and is what KillTimer needs below.
    UINT_PTR id = SetTimer(nullptr, 0, 500, countTick);
    ASSERT_NE(id, 0u);
    MSG m;
    // The timer repeats until it is killed, so the loop is bounded by its counter and not by an
    // empty queue.
    for (int i = 0; i < 3 && GetMessageA(&m, nullptr, 0, 0); ++i) DispatchMessageA(&m);
    EXPECT_EQ(g_procTicks, 3);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

} // namespace

namespace {

LRESULT CALLBACK closeOnKeyProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_KEYDOWN) {
        // Runs on the owner's thread inside dispatch, so the window is gone before the key-down
        // has finished. The quit message then ends the owner's loop and lets the test join it.
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

} // namespace

// A person's key press whose key-down closes the window (Enter on a dialog) is taken whole: the
// owner acting on the key-down at once must not make the press look refused.
TEST(InputGesture, APressThatClosesItsWindowIsTakenEveryTime) {
    platform::testing::TempMachine machine;
    WNDCLASSA wc{};
    wc.lpfnWndProc = closeOnKeyProc;
    wc.lpszClassName = "CloseOnKeyWnd";
    ASSERT_NE(RegisterClassA(&wc), 0);
    int refused = 0;
    // Whether the window vanishes before key() is done with the press depends on thread
    // scheduling, so one round proves little and the case is repeated 300 times.
    for (int round = 0; round < 300; ++round) {
        std::promise<HWND> made;
        std::thread owner([&] {
            HWND w = CreateWindowExA(0, "CloseOnKeyWnd", "press", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
            made.set_value(w);
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
        });
        HWND w = made.get_future().get();
        if (!platform::ui::input::key(w, VK_RETURN)) ++refused;
        owner.join();
    }
    EXPECT_EQ(refused, 0);
}
