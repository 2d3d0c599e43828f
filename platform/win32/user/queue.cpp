// Per-thread queues: sent messages first, then posted ones, then WM_QUIT, then due timers.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace platform::ui;
using namespace platform::ui::detail;
using platform::Millis;

namespace {

constexpr UINT kMinTimer = 10; // the platform's shortest timer period

bool inFilter(HWND filter, UINT lo, UINT hi, HWND hwnd, UINT msg) {
    // A range of 0 to 0 means no limit on the message number.
    if (lo != 0 || hi != 0) {
        if (msg < lo || msg > hi) return false;
    }
    // The filter value -1 asks for messages that belong to the thread and not to a window.
    // Otherwise a window filter also accepts its descendants, which isAncestor looks up under the
    // lock.
    if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
    if (filter) return hwnd == filter || isAncestor(filter, hwnd);
    return true;
}

// Answers one message sent from another thread; the lock is held on entry and on return.
void answerOne(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    // The message is taken off the queue before the lock is dropped, since the procedure may
    // retrieve messages itself and would otherwise answer the same one again. The shared pointer
    // keeps it alive even if the sender gives up meanwhile.
    auto sent = q.sent.front();
    q.sent.pop_front();
    // A counter and not a flag, because answers nest when the procedure waits for messages;
    // InSendMessage reads it.
    ++q.answering;
    lock.unlock();
    LRESULT r = callProc(sent->hwnd, sent->msg, sent->wParam, sent->lParam);
    lock.lock();
    --q.answering;
    sent->result = r;
    sent->done = true;
    // The sender is null once a bounded send has timed out; then nobody waits for this result.
    if (sent->sender) sent->sender->cv.notify_all();
}

Millis nextDue(const ThreadQueue& q, HWND filter, UINT lo, UINT hi) {
    // The maximum value means that no timer fits the filter. Timers outside it are left out, or
    // the caller would wake for one it cannot deliver.
    Millis due = std::numeric_limits<Millis>::max();
    for (const Timer& t : q.timers)
        if (inFilter(filter, lo, hi, t.hwnd, WM_TIMER)) due = std::min(due, t.due);
    return due;
}

// The message retrieval shared by GetMessage and PeekMessage.
bool retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove, bool wait) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    auto q = currentQueue();
    for (;;) {
        // Sent messages are answered whatever the filter, even for a peek. The scan then starts
        // afresh, because the lock was released during the answer and the queue may have changed.
        if (!q->sent.empty()) {
            answerOne(lock, *q);
            continue;
        }
        for (auto it = q->posted.begin(); it != q->posted.end();) {
            if (!inFilter(filter, lo, hi, it->hwnd, it->message)) {
                ++it;
                continue;
            }
            // The thread's key state follows the key messages it reads, dropped ones included.
            if (remove && it->message >= WM_KEYDOWN && it->message <= WM_SYSKEYUP && it->message != WM_CHAR) {
                // The key state changes only when the message is removed, so peeking at a key and
                // then reading it counts once.
                bool down = it->message == WM_KEYDOWN || it->message == WM_SYSKEYDOWN;
                if (it->wParam == VK_SHIFT) q->shiftDown = down;
                if (it->wParam == VK_CONTROL) q->controlDown = down;
                if (it->wParam == VK_MENU) q->altDown = down;
            }
            // Input given before its window was disabled or hidden (a modal box opened meanwhile)
            // never reaches it, as a disabled window takes no input.
            if (isPersonInput(it->message) && it->hwnd) {
                // A message whose window no longer exists is not dropped here; it is returned, and
                // callProc later gives 0 for it.
                Window* target = find(it->hwnd);
                if (target && !takesInput(*target)) {
                    it = q->posted.erase(it);
                    continue;
                }
            }
            *out = *it;
            if (remove) q->posted.erase(it);
            return true;
        }
        // Quitting is a flag, so posted messages that pass the filter are delivered before
        // WM_QUIT. The window filter does not apply to it, only the message range does, and a peek
        // without removal leaves the flag set.
        if (q->quit && (lo == 0 && hi == 0 ? true : (WM_QUIT >= lo && WM_QUIT <= hi))) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            out->time = static_cast<DWORD>(platform::clock().now());
            if (remove) q->quit = false;
            return true;
        }
        Millis now = platform::clock().now();
        // The timer overdue longest goes first; at equal times the one earlier in the list wins.
        Timer* due = nullptr;
        for (Timer& t : q->timers)
            if (t.due <= now && inFilter(filter, lo, hi, t.hwnd, WM_TIMER) && (!due || t.due < due->due)) due = &t;
        if (due) {
            *out = MSG{};
            out->hwnd = due->hwnd;
            out->message = WM_TIMER;
            out->wParam = due->id;
            out->lParam = reinterpret_cast<LPARAM>(due->proc);
            out->time = static_cast<DWORD>(now);
            // The next period counts from now, so missed ones do not pile up: a timer of 100 due
            // at 1000 but read at 1350 is next due at 1450 and gives one message, not four.
            if (remove) due->due = now + due->interval;
            return true;
        }
        if (!wait) return false;
        Millis deadline = nextDue(*q, filter, lo, hi);
        // The queue may hold messages the filter passed over, so a non-empty queue is no reason to
        // wake. The count is taken under the same lock as the scan, and a post made afterwards
        // changes it.
        size_t postedBefore = q->posted.size();
        if (auto loop = threadEventLoop()) {
            // A toolkit's loop runs while we wait; whatever it posts or sends wakes it.
            lock.unlock();
            // The lock must be free here, as code run by the loop may post or send and would need
            // it.
            loop->wait(deadline);
            lock.lock();
            continue;
        }
        auto woken = [&] { return !q->sent.empty() || q->posted.size() != postedBefore || q->quit; };
        // Without a due timer there is no deadline: wait for a message, on either clock.
        if (deadline == std::numeric_limits<Millis>::max()) q->cv.wait(lock, woken);
        else platform::clock().waitUntil(q->cv, lock, deadline, woken);
    }
}

} // namespace

namespace platform::ui {

bool waitAnsweringSent(const std::function<bool()>& pred, std::int64_t deadline) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    auto q = currentQueue();
    for (;;) {
        while (!q->sent.empty()) answerOne(lock, *q);
        lock.unlock();
        // The predicate runs without the lock, so it may call the window functions. It is tested
        // before the deadline, so even a deadline already past gets one test. Posted messages stay
        // queued throughout.
        bool ok = pred();
        lock.lock();
        if (ok) return true;
        if (platform::clock().now() >= deadline) return false;
        // Wake for a sent message, or poll the predicate often enough on the real clock.
        Millis until = std::min<Millis>(deadline, platform::clock().now() + 5);
        if (auto loop = threadEventLoop()) {
            lock.unlock();
            loop->wait(until);
            lock.lock();
            continue;
        }
        // A sent message ends this wait early; otherwise it lasts at most 5 clock units, or less
        // if the deadline is nearer, and the predicate is tried again.
        platform::clock().waitUntil(q->cv, lock, until, [&] { return !q->sent.empty(); });
    }
}

} // namespace platform::ui

WIN32_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) try {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    Window* w = find(hWnd);
    if (!w) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Within one thread the procedure is called directly, ahead of whatever is queued, and
    // InSendMessage does not count it.
    if (w->thread == GetCurrentThreadId()) {
        WNDPROC proc = w->proc;
        lock.unlock();
        return proc ? proc(hWnd, Msg, wParam, lParam) : 0;
    }
    auto target = queueOf(w->thread);
    // Without a queue nobody could answer, so the send returns 0 at once.
    if (!target) return 0;
    auto me = currentQueue();
    // Sender and receiver share this record. It starts with result 0 and not done, and holds the
    // sender's queue so that the receiver can wake it.
    auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam, 0, false, me});
    target->sent.push_back(sent);
    wakeLocked(*target);
    // While waiting, answer what others send to us, so that two threads sending to each other go on.
    while (!sent->done) {
        if (!me->sent.empty()) {
            answerOne(lock, *me);
            continue;
        }
        // The wait has no time limit. It ends when the target answers, when the target thread ends
        // and marks the message done, or for a message to be answered here first.
        me->cv.wait(lock, [&] { return sent->done || !me->sent.empty(); });
    }
    return sent->result;
}
WIN32_CATCH(0)

namespace {

// A send to another thread that gives up at a deadline; `wait` blocks until the deadline or a wake-up
// and returns false once the deadline has passed.
template <class Wait>
bool sendBounded(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT* result, Wait wait) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    Window* w = find(hWnd);
    if (!w) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (w->thread == GetCurrentThreadId()) {
        // SendMessageA takes the lock itself, so it is released first. The deadline does not apply
        // in this case: the procedure runs to its end.
        lock.unlock();
        *result = SendMessageA(hWnd, Msg, wParam, lParam);
        return true;
    }
    auto target = queueOf(w->thread);
    if (!target) return false;
    auto me = currentQueue();
    auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam, 0, false, me});
    target->sent.push_back(sent);
    wakeLocked(*target);
    while (!sent->done) {
        // Other threads' messages are answered here too, or two threads sending to each other
        // would both sit until their deadlines.
        if (!me->sent.empty()) {
            answerOne(lock, *me);
            continue;
        }
        if (!wait(me->cv, lock, [&] { return sent->done || !me->sent.empty(); })) break;
    }
    // The flag decides, not the way the loop ended, so an answer that arrived is still returned.
    if (!sent->done) {
        // Not answered in time: withdraw it if it was not picked up yet.
        auto& pending = target->sent;
        // If the target is already running the message, it is no longer in this queue and nothing
        // is erased; the procedure completes and its result is discarded.
        pending.erase(std::remove(pending.begin(), pending.end(), sent), pending.end());
        // With no sender left, answerOne skips the wake-up. The caller's result stays unwritten.
        sent->sender = nullptr;
        lock.unlock();
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    *result = sent->result;
    return true;
}

} // namespace

namespace platform::ui::detail {

bool sendWithRealTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, int ms, LRESULT* result) {
    // The end is fixed once, so answering other threads in between does not restart the time.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return sendBounded(hWnd, Msg, wParam, lParam, result, [&](auto& cv, auto& lock, auto pred) {
        return cv.wait_until(lock, until, pred) || std::chrono::steady_clock::now() < until;
    });
}

} // namespace platform::ui::detail

WIN32_API LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT,
                                             UINT uTimeout, PDWORD_PTR lpdwResult) try {
    Millis deadline = platform::clock().now() + uTimeout;
    LRESULT r = 0;
    bool ok = sendBounded(hWnd, Msg, wParam, lParam, &r, [&](auto& cv, auto& lock, auto pred) {
        // The time is checked before waiting. After the wait this returns true even if the time
        // ran out, so the loop looks at the message once more before the next call gives up.
        if (platform::clock().now() >= deadline) return false;
        platform::clock().waitUntil(cv, lock, deadline, pred);
        return true;
    });
    // The caller's result is written only on success. A target thread that ended counts as success
    // with result 0.
    if (ok && lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
    return ok ? 1 : 0;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI InSendMessage(void) try {
    std::lock_guard lock(state().mutex);
    // Only messages from other threads raise this count.
    return currentQueue()->answering > 0;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) try {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!hWnd) {
        // Without a window the message goes to the caller's own queue, made here if needed.
        postLocked(*currentQueue(), nullptr, Msg, wParam, lParam);
        return TRUE;
    }
    Window* w = find(hWnd);
    // An unknown window and one whose thread has no queue are reported with the same error.
    auto q = w ? queueOf(w->thread) : nullptr;
    if (!q) {
        lock.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    postLocked(*q, hWnd, Msg, wParam, lParam);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) try {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    // The target needs a queue already, which a thread gets on its first call that uses one; this
    // function does not make one for it.
    auto q = queueOf(idThread);
    if (!q) {
        lock.unlock();
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    postLocked(*q, nullptr, Msg, wParam, lParam);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API void WINAPI PostQuitMessage(int nExitCode) try {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto q = currentQueue();
    // Nothing is put in the queue: retrieve builds WM_QUIT from these two fields. A second call
    // before it is read replaces the exit code.
    q->quit = true;
    q->quitCode = nExitCode;
    q->cv.notify_all();
}
WIN32_CATCH()

WIN32_API BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT lo, UINT hi, UINT wRemoveMsg) try {
    MSG m{};
    if (!retrieve(&m, hWnd, lo, hi, (wRemoveMsg & PM_REMOVE) != 0, false)) return FALSE;
    if (lpMsg) *lpMsg = m;
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT lo, UINT hi) try {
    MSG m{};
    // When waiting, retrieve returns only once it has a message, so its result need not be
    // checked.
    retrieve(&m, hWnd, lo, hi, true, true);
    if (lpMsg) *lpMsg = m;
    return m.message != WM_QUIT;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI WaitMessage(void) try {
    MSG m{};
    auto& s = state();
    {
        // The lock has its own scope because retrieve takes it again.
        std::unique_lock lock(s.mutex);
        auto q = currentQueue();
        if (!q->posted.empty() || !q->sent.empty() || q->quit) return TRUE;
    }
    // Waiting without removing: a peek that blocks.
    retrieve(&m, nullptr, 0, 0, false, true);
    return TRUE;
}
WIN32_CATCH(FALSE)

// Letters and digits become characters (WM_CHAR, with Alt held WM_SYSCHAR), read next, before any
// message already queued, as the platform does. Keys with Ctrl held and every other key give none.
WIN32_API BOOL WINAPI TranslateMessage(const MSG* m) try {
    if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto q = currentQueue();
    if (q->controlDown) return FALSE;
    char ch = 0;
    // Codes of letter keys equal the capital letters, so key 0x41 gives 'A' with Shift and 'a'
    // (0x61) without. The modifiers are those of the messages read so far, so the call belongs
    // right after the key message is read. Digits with Shift give no character.
    if (m->wParam >= 'A' && m->wParam <= 'Z')
        ch = static_cast<char>(q->shiftDown ? m->wParam : m->wParam - 'A' + 'a');
    else if (m->wParam >= '0' && m->wParam <= '9' && !q->shiftDown)
        ch = static_cast<char>(m->wParam);
    if (!ch) return FALSE;
    // The copy keeps the window, lParam and time of the key message.
    MSG c = *m;
    c.message = m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    c.wParam = static_cast<unsigned char>(ch);
    q->posted.push_front(c);
    wakeLocked(*q);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) try {
    if (!lpMsg) return 0;
    // retrieve puts a timer's callback in lParam. With none there, WM_TIMER goes to the window
    // procedure like other messages.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        {
            // A timer that was killed meanwhile does not run.
            std::lock_guard lock(state().mutex);
            auto q = currentQueue();
            // Window, identifier and callback must all match a timer of this thread, so a WM_TIMER
            // posted with some other pointer in lParam calls nothing.
            bool alive = std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
                return t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam && t.proc == proc;
            });
            if (!alive) return 0;
        }
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, static_cast<DWORD>(platform::clock().now()));
        return 0;
    }
    if (!lpMsg->hwnd) return 0;
    return callProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
WIN32_CATCH(0)

WIN32_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) try {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    auto q = currentQueue();
    if (hWnd) {
        Window* w = find(hWnd);
        if (!w) {
            lock.unlock();
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Timers live in the calling thread's queue, so a window's timer must be set by the thread
        // that owns the window.
        if (w->thread != q->id) {
            lock.unlock();
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // A period of 1 is raised to 10.
    UINT interval = std::max(uElapse, kMinTimer);
    Millis due = platform::clock().now() + interval;
    for (Timer& t : q->timers) {
        // Setting a window's timer again restarts it with the new period and callback and adds no
        // second one. Timers without a window are never matched, so each call makes a new one.
        if (t.hwnd == hWnd && hWnd && t.id == nIDEvent) {
            t.interval = interval;
            t.due = due;
            t.proc = lpTimerFunc;
            return nIDEvent;
        }
    }
    UINT_PTR id = nIDEvent;
    if (!hWnd) {
        // A timer without a window gets an identifier of its own.
        id = 0x7FFF0000u + q->nextTimerId++;
    }
    q->timers.push_back(Timer{hWnd, id, interval, due, lpTimerFunc});
    q->cv.notify_all();
    // For a new window timer with identifier 0 this returns 1, since 0 would read as failure. The
    // timer itself keeps 0, and KillTimer must be given that.
    return hWnd ? (id ? id : 1) : id;
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) try {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    // Only the caller's own timers can be killed. WM_TIMER is made when read and not queued by
    // timers, so none is left over in the queue.
    auto q = currentQueue();
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == q->timers.end()) return FALSE;
    q->timers.erase(it);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API SHORT WINAPI GetKeyState(int vk) try {
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) return 0;
    std::lock_guard lock(state().mutex);
    auto q = currentQueue();
    bool down = vk == VK_SHIFT ? q->shiftDown : vk == VK_CONTROL ? q->controlDown : q->altDown;
    // The value -128 sets the sign bit, so tests for a negative result or for 0x8000 both see the
    // key as down. The lowest bit, used for toggled keys, stays clear.
    return down ? static_cast<SHORT>(-128) : 0;
}
WIN32_CATCH(0)
