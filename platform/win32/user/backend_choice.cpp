// Which backend renders the model, and the toolkit event loops that the queue's waits run.
// The Qt backend is a library of its own, loaded only when chosen, so that this layer links no toolkit.
#include "model.h"

#include "platform/machine.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace platform::ui {

namespace {

std::mutex g_loopMutex; // taken after the model's lock, never before it
std::map<DWORD, std::shared_ptr<EventLoop>> g_loops;
thread_local std::shared_ptr<EventLoop> t_loop;

// A display that is named but gone (a stale DISPLAY in a shell) would end the program inside Qt, so
// a local one must have its socket; QT_QPA_PLATFORM names a platform Qt is asked to use whatever it is.
bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v ? std::string(v) : std::string();
    };
    if (!set("QT_QPA_PLATFORM").empty()) return true;
    std::error_code ec;
    if (std::string wayland = set("WAYLAND_DISPLAY"); !wayland.empty()) {
        std::filesystem::path socket = wayland;
        if (socket.is_relative()) socket = std::filesystem::path(set("XDG_RUNTIME_DIR")) / wayland;
        if (std::filesystem::exists(socket, ec)) return true;
    }
    std::string x = set("DISPLAY");
    if (x.empty()) return false;
    if (x[0] != ':') return true; // a remote display: only connecting would tell
    std::string number = x.substr(1, x.find('.') == std::string::npos ? std::string::npos : x.find('.') - 1);
    return std::filesystem::exists("/tmp/.X11-unix/X" + number, ec);
}

// The Qt backend's entry point: a backend owned by that library for the life of the process.
using QtEntry = Backend* (*)();
constexpr const char* kQtLibrary = "libsysmon-qt.so.0";
constexpr const char* kQtEntry = "sysmon_qt_backend";

Backend* loadQt() {
    // Next to this library first (the build tree and an installed tree keep them together).
    Dl_info self{};
    void* lib = nullptr;
    if (dladdr(reinterpret_cast<void*>(&configuredBackend), &self) && self.dli_fname) {
        auto path = std::filesystem::path(self.dli_fname).parent_path() / kQtLibrary;
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    }
    if (!lib) lib = dlopen(kQtLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        reportMachineError(std::string("ui: the Qt backend cannot be loaded (") + dlerror() + "); running headless");
        return nullptr;
    }
    auto entry = reinterpret_cast<QtEntry>(dlsym(lib, kQtEntry));
    Backend* b = entry ? entry() : nullptr;
    if (!b) reportMachineError("ui: the Qt backend did not start; running headless");
    return b;
}

} // namespace

namespace {

// The headless backend chosen because no display was there, or null.
std::atomic<Backend*> g_displayless{nullptr};

// The setting itself: qt, headless or auto.
std::string backendSetting() {
    std::string choice = "auto";
    try {
        if (auto v = machineSettings().get("ui.backend")) choice = *v;
    } catch (const MachineError& e) {
        reportMachineError(e.what());
    }
    if (choice != "qt" && choice != "headless" && choice != "auto") {
        reportMachineError("machine: ui.backend must be qt, headless or auto, not \"" + choice + "\"");
        choice = "auto";
    }
    return choice;
}

} // namespace

std::string configuredBackend() {
    std::string choice = backendSetting();
    if (choice == "auto") choice = displayAvailable() ? "qt" : "headless";
    return choice;
}

std::shared_ptr<EventLoop> setThreadEventLoop(std::shared_ptr<EventLoop> loop) {
    std::lock_guard lock(g_loopMutex);
    DWORD me = GetCurrentThreadId();
    auto old = t_loop;
    t_loop = loop;
    if (loop) g_loops[me] = std::move(loop);
    else g_loops.erase(me);
    return old;
}

EventLoop* currentThreadEventLoop() {
    return t_loop.get();
}

namespace detail {

std::shared_ptr<EventLoop> threadEventLoop() { return t_loop; }

void wakeLocked(ThreadQueue& q) {
    q.cv.notify_all();
    std::shared_ptr<EventLoop> loop;
    {
        std::lock_guard lock(g_loopMutex);
        auto it = g_loops.find(q.id);
        if (it != g_loops.end()) loop = it->second;
    }
    if (loop) loop->wake();
}

std::shared_ptr<Backend> chooseBackend() {
    if (configuredBackend() == "qt") {
        // The Qt library keeps its backend until the process ends: Qt cannot be shut down and
        // started again, and its objects must not be destroyed among the static destructors.
        if (Backend* qt = loadQt()) return std::shared_ptr<Backend>(qt, [](Backend*) {});
    }
    auto headless = std::make_shared<HeadlessBackend>();
    g_displayless = backendSetting() == "headless" ? nullptr : headless.get();
    return headless;
}

Backend* displaylessBackend() { return g_displayless.load(); }

} // namespace detail

} // namespace platform::ui
