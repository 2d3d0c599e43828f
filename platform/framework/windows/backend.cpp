// What the framework asks of the window layer and the platform, answered on Windows by the
// platform itself: its dialog manager, its queues, its clock. Exported are the template registry
// (dialog_templates.cpp), which the libraries fill at load time, preTranslate, with which a test's
// own loop runs the framework's hook, the templates' units in pixels, and what the programs ask of
// the window layer by name (children, registerIcon, iconName).
#include "dialog_templates.h"

#include "platform/clock.h"
#include "platform/service.h"

#include <algorithm>
#include <map>
#include <utility>

namespace platform {
namespace {

// GetTickCount and GetLocalTime through this DLL's import table: a test's virtual clock reaches
// the framework the way it reaches the system's other libraries.
class PlatformClock final : public Clock {
public:
    Millis now() const override {
        // The 32-bit count wraps after 49 days: widened by its own epoch so that deadlines keep rising.
        DWORD tick = ::GetTickCount();
        std::lock_guard lock(mutex_);
        if (tick < last_) epoch_ += Millis{1} << 32;
        last_ = tick;
        return epoch_ + tick;
    }
    void sleep(Millis ms) override { ::Sleep(static_cast<DWORD>(std::clamp<Millis>(ms, 0, INFINITE - 1))); }
    LocalTime localTime() const override {
        SYSTEMTIME st{};
        ::GetLocalTime(&st);
        return {st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
    }
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Millis deadline,
                   const std::function<bool()>& pred) override {
        while (!pred()) {
            Millis left = deadline - now();
            if (left <= 0) return pred();
            cv.wait_for(lock, std::chrono::milliseconds(std::min<Millis>(left, 20)));
        }
        return true;
    }
    bool sleepUnless(Millis ms, std::condition_variable&, std::unique_lock<std::mutex>& lock,
                     const std::function<bool()>& pred) override {
        // Slices of the platform's Sleep, so that a test's virtual clock records them and moves on,
        // and pred() still cuts a real pause short within one slice.
        for (Millis left = ms; left > 0 && !pred(); left -= kSleepSlice) {
            lock.unlock();
            sleep(std::min(left, kSleepSlice));
            lock.lock();
        }
        return pred();
    }

private:
    static constexpr Millis kSleepSlice = 50;
    mutable std::mutex mutex_;
    mutable DWORD last_ = 0;
    mutable Millis epoch_ = 0;
};

} // namespace

Clock& clock() {
    static PlatformClock* c = new PlatformClock;
    return *c;
}

// The platform's service manager learns of a program by its own means, not from the framework.
namespace service {
void ready() {}
void alive() {}
void stopping() {}
} // namespace service

} // namespace platform

namespace platform::ui {
namespace {
thread_local PreTranslateHook t_hook;
thread_local HHOOK t_filter = nullptr;
thread_local bool t_filtering = false;

// The platform's own modal loops (a dialog box, the sheet) never call the program's
// PreTranslateMessage, but the dialog manager passes each message to the thread's message filter
// first: the filter hands it to the framework, as the framework's own loops do. The framework's
// own call of the dialog manager comes back here and goes on to the dialog manager.
LRESULT CALLBACK dialogFilter(int code, WPARAM w, LPARAM l) {
    if (code == MSGF_DIALOGBOX && t_hook && !t_filtering) {
        struct Reset {
            ~Reset() { t_filtering = false; }
        } reset;
        t_filtering = true;
        bool taken = false;
        try {
            taken = t_hook(*reinterpret_cast<MSG*>(l));
        } catch (...) {
            // The platform's loop cannot take an exception: the message goes on to the dialog manager.
        }
        if (taken) return 1;
    }
    return ::CallNextHookEx(nullptr, code, w, l);
}
} // namespace

PreTranslateHook setPreTranslateHook(PreTranslateHook hook) {
    if (hook && !t_filter) {
        t_filter = ::SetWindowsHookExA(WH_MSGFILTER, dialogFilter, nullptr, ::GetCurrentThreadId());
    } else if (!hook && t_filter) {
        ::UnhookWindowsHookEx(t_filter);
        t_filter = nullptr;
    }
    return std::exchange(t_hook, std::move(hook));
}

__declspec(dllexport) bool preTranslate(MSG& msg) {
    if (t_hook) return t_hook(msg);
    HWND top = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    return top && ::IsDialogMessageA(top, &msg);
}

bool waitAnsweringSent(const std::function<bool()>& pred, std::int64_t deadline) {
    while (!pred()) {
        Millis left = deadline - clock().now();
        if (left <= 0) return pred();
        // Sent messages are answered inside PeekMessage; nothing posted is taken from the queue.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<Millis>(left, 10)),
                                    QS_SENDMESSAGE);
        MSG m;
        ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

SIZE dialogBaseUnits(const std::string& fontName, int fontSize) {
    // The platform's own answer for the font: a hidden dialog of it maps one character cell.
    DialogTemplate t;
    t.style = WS_POPUP;
    t.cx = t.cy = 8;
    t.fontName = fontName;
    t.fontSize = fontSize;
    HWND probe = framework::windows::createDialog(t, nullptr, nullptr, 0);
    RECT r{0, 0, 4, 8};
    bool mapped = probe && ::MapDialogRect(probe, &r);
    if (probe) ::DestroyWindow(probe);
    if (!mapped) {
        LONG units = ::GetDialogBaseUnits();
        return {LOWORD(units), HIWORD(units)};
    }
    return {r.right, r.bottom};
}

__declspec(dllexport) int unitsToPixelsX(int units) {
    return ::MulDiv(units, dialogBaseUnits().cx, 4);
}
__declspec(dllexport) int unitsToPixelsY(int units) {
    return ::MulDiv(units, dialogBaseUnits().cy, 8);
}

__declspec(dllexport) std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

namespace {
std::mutex g_iconMutex;
std::map<int, std::string> g_iconNames;
} // namespace

// The pictures are the program's icon resources (its .rc, made from the same pictures), which
// LoadIconA finds by number; what is kept here is the name, for iconName.
__declspec(dllexport) void registerIcon(int id, const std::string& name) {
    std::lock_guard lock(g_iconMutex);
    g_iconNames[id] = name;
}
__declspec(dllexport) void registerIcon(int id, const std::string& name, std::vector<IconPicture>) {
    registerIcon(id, name);
}

__declspec(dllexport) std::string iconName(HICON icon) {
    if (!icon) return {};
    std::lock_guard lock(g_iconMutex);
    // LoadIconA gives the one shared handle of a resource for as long as the module is loaded.
    for (const auto& [id, name] : g_iconNames)
        if (::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)) == icon) return name;
    return {};
}

// A person drives the program through the platform's own windows.
bool startAutomation() {
    return false;
}
void stopAutomation() {}

} // namespace platform::ui
