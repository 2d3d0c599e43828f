/*
 * Keeps the process-wide window model and answers questions about it: which window a handle means,
 * where it lies on the screen, whether it is visible and which thread's queue serves it. Most
 * helpers expect the caller to hold the state lock and return raw pointers that are good only
 * under it, while callProc and the notify functions are called without it. The backend pointer has
 * a mutex of its own, so frame metrics can be read while the state lock is held. A thread's queue
 * is made on first use and taken down, with the thread's windows, when the thread ends.
 */
#include "model.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::ui {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

std::shared_ptr<Backend> currentBackend() {
    std::lock_guard lock(g_backendMutex);
    // chooseBackend runs with this mutex held, so it must not call back into functions here that
    // take it, or the thread would block itself.
    if (!g_backend) g_backend = detail::chooseBackend();
    return g_backend;
}

// Ends the queue of a thread that leaves: waiting senders get 0, its windows leave the model.
struct QueueOwner {
    std::shared_ptr<detail::ThreadQueue> queue;
    ~QueueOwner() {
        if (!queue) return;
        std::vector<HWND> gone;
        {
            // The sent messages still hold their initial result of 0, which is what their senders
            // now return. Handles are collected before erasing because removing an entry inside
            // the loop over the map would invalidate its iterator.
            auto& s = detail::state();
            std::lock_guard lock(s.mutex);
            queue->alive = false;
            for (auto& sent : queue->sent) {
                sent->done = true;
                if (sent->sender) sent->sender->cv.notify_all();
            }
            queue->sent.clear();
            s.queues.erase(queue->id);
            for (auto& [h, w] : s.windows)
                if (w->thread == queue->id) gone.push_back(h);
            for (HWND h : gone) {
                s.windows.erase(h);
                s.order.erase(std::remove(s.order.begin(), s.order.end(), h), s.order.end());
            }
        }
        // The backend is told after the lock is released, as it may call into the model.
        for (HWND h : gone) detail::notify(h, Change::Destroyed);
    }
};

thread_local QueueOwner t_queue;

} // namespace

Backend& backend() {
    // The per-thread reference keeps the returned backend alive after setBackend replaces it,
    // until this thread calls backend() again.
    static thread_local std::shared_ptr<Backend> keep;
    keep = currentBackend();
    return *keep;
}

namespace detail {
std::shared_ptr<Backend> chosenBackend() {
    std::lock_guard lock(g_backendMutex);
    return g_backend;
}
} // namespace detail

bool noDisplay() {
    auto b = currentBackend();
    return b.get() == detail::displaylessBackend();
}

void setBackend(std::shared_ptr<Backend> b) {
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(b);
}

namespace detail {

State& state() {
    // The state is never deleted, so thread-exit destructors can still use it. The built-in
    // classes are registered through the passed reference, because calling state() during this
    // initialisation would re-enter it.
    static State* s = [] {
        auto* st = new State;
        registerBuiltinClasses(*st);
        return st;
    }();
    return *s;
}

std::uintptr_t newHandle() {
    auto& s = state();
    // The step comes first, so the first handle is 0x1004 and 0 is not handed out at the start.
    s.nextHandle += 4;
    return s.nextHandle;
}

Window* find(HWND hwnd) {
    auto& s = state();
    auto it = s.windows.find(hwnd);
    // A window marked destroyed counts as absent even while its entry remains in the map.
    return it == s.windows.end() || it->second->destroyed ? nullptr : it->second.get();
}

std::shared_ptr<ThreadQueue> queueOf(DWORD thread) {
    auto& s = state();
    auto it = s.queues.find(thread);
    return it == s.queues.end() ? nullptr : it->second;
}

std::shared_ptr<ThreadQueue> currentQueue() {
    if (t_queue.queue) return t_queue.queue;
    auto q = std::make_shared<ThreadQueue>();
    q->id = GetCurrentThreadId();
    // The map lets other threads find the queue; the thread-local owner spares later lookups and
    // removes the queue at thread exit.
    state().queues[q->id] = q;
    t_queue.queue = q;
    return q;
}

FrameMetrics metrics() { return currentBackend()->metrics(); }

RECT frameOf(const Window& w) {
    FrameMetrics m = metrics();
    int fx = 0, fy = 0;
    // The thickest style wins: sizing frame, then dialog frame, then plain border.
    if (w.style & WS_THICKFRAME) {
        fx = m.sizeFrameX;
        fy = m.sizeFrameY;
    } else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME)) {
        fx = m.dlgFrameX;
        fy = m.dlgFrameY;
    } else if (w.style & WS_BORDER) {
        fx = m.borderX;
        fy = m.borderY;
    }
    if (w.exStyle & WS_EX_CLIENTEDGE) {
        fx += 2;
        fy += 2;
    }
    // WS_CAPTION consists of two bits that also mean border and dialog frame, so both must be set.
    // With a dialog frame of 3, a client edge and a caption of 19, the sides are 5 and the top is
    // 24.
    int caption = (w.style & WS_CAPTION) == WS_CAPTION ? m.captionHeight : 0;
    return RECT{fx, fy + caption, fx, fy};
}

POINT clientOrigin(const Window& w) {
    RECT r = screenRect(w);
    RECT f = frameOf(w);
    return POINT{r.left + f.left, r.top + f.top};
}

RECT screenRect(const Window& w) {
    if (!(w.style & WS_CHILD)) return w.rect;
    Window* p = find(w.parent);
    if (!p) return w.rect;
    // This and clientOrigin call each other up the parent chain until a window that is no child. A
    // parent with client origin (104, 124) puts a child at {10, 10, 60, 30} on {114, 134, 164,
    // 154}.
    POINT o = clientOrigin(*p);
    return RECT{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
}

bool shown(const Window& w) {
    if (!(w.style & WS_VISIBLE)) return false;
    if (!(w.style & WS_CHILD)) return true;
    Window* p = find(w.parent);
    return p && shown(*p);
}

bool takesInput(const Window& w) {
    if (!shown(w)) return false;
    // The walk ends at the first window without WS_CHILD, so a disabled owner of a popup does not
    // block it.
    for (const Window* p = &w; p; p = (p->style & WS_CHILD) ? find(p->parent) : nullptr)
        if (p->style & WS_DISABLED) return false;
    return true;
}

bool isPersonInput(UINT msg) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case kInputChoose:
    case kInputType:
    case kInputSpin: return true;
    default: return false;
    }
}

HWND topLevelOf(HWND hwnd) {
    Window* w = find(hwnd);
    while (w && (w->style & WS_CHILD)) {
        Window* p = find(w->parent);
        // A child whose parent is gone counts as its own top level.
        if (!p) break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

bool isAncestor(HWND ancestor, HWND hwnd) {
    Window* w = find(hwnd);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == ancestor) return true;
        w = find(w->parent);
    }
    return false;
}

void postLocked(ThreadQueue& q, HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = w;
    m.lParam = l;
    m.time = static_cast<DWORD>(platform::clock().now());
    q.posted.push_back(m);
    wakeLocked(q);
}

void notify(HWND hwnd, Change change) { currentBackend()->windowChanged(hwnd, change); }

void notifyTray(const TrayIcon& icon, bool removed) { currentBackend()->trayChanged(icon, removed); }

LRESULT callProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    WNDPROC proc;
    {
        std::lock_guard lock(state().mutex);
        Window* win = find(hwnd);
        if (!win) return 0;
        // The procedure is copied under the lock and called after it, so it can use the window
        // functions itself.
        proc = win->proc;
    }
    return proc ? proc(hwnd, msg, w, l) : 0;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char above 127 may be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void copyText(const std::string& text, LPSTR buffer, int size, int* written) {
    int n = 0;
    if (buffer && size > 0) {
        // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel" and a count
        // of 3.
        n = std::min<int>(static_cast<int>(text.size()), size - 1);
        std::memcpy(buffer, text.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    if (written) *written = n;
}

} // namespace detail

} // namespace platform::ui

using namespace platform::ui;

// Weak so that the kernel service may define the thread functions itself.
extern "C" __attribute__((weak, visibility("default"))) DWORD GetCurrentThreadId(void) {
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid)); // asked on every message
    return id;
}

extern "C" __attribute__((weak, visibility("default"))) int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product of two ints fits in 64 bits. For 5 * 1 / 2 the sum is (5 + 1) / 2 = 3, and -5
    // gives -3. A result of -1 can mean failure or be a true quotient.
    long long p = static_cast<long long>(number) * numerator;
    long long d = denominator;
    bool negative = (p < 0) != (d < 0);
    long long ap = p < 0 ? -p : p, ad = d < 0 ? -d : d;
    long long q = (ap + ad / 2) / ad; // rounds half away from zero, as the platform does
    if (q > 0x7FFFFFFFLL) return -1;
    return static_cast<int>(negative ? -q : q);
}
