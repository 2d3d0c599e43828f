// The automation server: one JSON request per line on a Unix socket of the machine, one JSON reply
// per line. Reading comes from the model; input goes through the owner thread's queue.
#include "model.h"
#include "platform/json.h"

#include "platform/machine.h"
#include "platform/unique_fd.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using namespace platform::ui;
using platform::ui::detail::upper;

namespace {

// serve checks this after each read and before it takes lines out, so the cap covers the
// unanswered bytes together, not one line alone. A client that goes over it is dropped without a
// reply.
constexpr size_t kMaxRequest = 64 * 1024;

// The order is left, top, right, bottom: the last two are edges, not a width and height.
json rectJson(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

// Handles travel as plain numbers. A client sends the same number back as "hwnd", and resolve
// casts it to a handle again.
std::uintptr_t handleValue(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// The common fields come first, then those that fit the window's class. A client must expect
// "items", "columns", "range" or "icon" to be absent on other windows. Class names are compared in
// upper case, so the spelling used at registration does not matter.
json windowJson(const WindowInfo& w) {
    json j{{"hwnd", handleValue(w.hwnd)},
           {"parent", handleValue(w.parent)},
           {"class", w.className},
           {"id", w.id},
           {"text", w.text},
           {"style", w.style},
           {"enabled", w.enabled},
           {"visible", w.shown},
           {"iconic", w.iconic},
           {"focused", w.focused},
           {"checked", w.checked},
           {"rect", rectJson(w.windowRect)},
           {"client", rectJson(w.clientRect)}};
    if (upper(w.className) == "COMBOBOX" || upper(w.className) == "SYSTABCONTROL32") {
        j["items"] = w.items;
        j["selection"] = w.selection;
    }
    if (upper(w.className) == "SYSLISTVIEW32") {
        json cols = json::array();
        for (const auto& c : w.columns) cols.push_back(c.text);
        j["columns"] = cols;
        j["rows"] = w.rows;
    }
    if (upper(w.className) == "MSCTLS_UPDOWN32") {
        j["range"] = json::array({w.rangeLow, w.rangeHigh});
        j["position"] = w.position;
    }
    if (w.icon) j["icon"] = iconName(w.icon);
    return j;
}

// Searches depth first and tests a window before its descendants, so with duplicate ids or labels
// the first in that order wins. A window whose info can't be read is not matched, but its children
// are still searched. Null means no match.
HWND findChild(HWND parent, const std::function<bool(const WindowInfo&)>& match) {
    for (HWND c : children(parent)) {
        auto info = windowInfo(c);
        if (info && match(*info)) return c;
        if (HWND deeper = findChild(c, match)) return deeper;
    }
    return nullptr;
}

// The newest top-level window with the caption, shown or hidden (reading a window in the tray).
HWND findAnyTopLevel(const std::string& caption) {
    HWND found = nullptr;
    for (const auto& w : windows())
        if (!w.child() && w.text == caption) found = w.hwnd;
    return found;
}

// A request names its window by handle, or by a top-level caption and optionally a control id or
// label; a shown window comes first, and `get` reads a hidden one too, as "list" lists it.
HWND resolve(const json& req, std::string& error) {
    if (req.contains("hwnd")) {
        auto h = reinterpret_cast<HWND>(req["hwnd"].get<std::uintptr_t>());
        if (!IsWindow(h)) error = "no such window";
        return IsWindow(h) ? h : nullptr;
    }
    if (!req.contains("window")) {
        error = "name a window: \"hwnd\" or \"window\"";
        return nullptr;
    }
    std::string caption = req["window"].get<std::string>();
    HWND top = findTopLevel(caption);
    bool readOnly = req.value("cmd", "") == "get";
    if (!top && readOnly) top = findAnyTopLevel(caption);
    if (!top) {
        error = readOnly ? "no window with that caption" : "no shown window with that caption";
        return nullptr;
    }
    if (req.contains("id")) {
        int id = req["id"].get<int>();
        HWND c = findChild(top, [&](const WindowInfo& w) { return w.id == id && w.child(); });
        if (!c) error = "no control with that id";
        return c;
    }
    if (req.contains("label")) {
        std::string label = withoutMnemonic(req["label"].get<std::string>());
        HWND c =
            findChild(top, [&](const WindowInfo& w) { return w.shown && withoutMnemonic(w.text) == label; });
        if (!c) error = "no shown control with that label";
        return c;
    }
    return top;
}

struct Modifiers {
    bool shift = false, control = false, alt = false;
};

// A key by name ("enter", "escape", "tab", "space") or a letter or digit ("a", "7"), after any of
// "shift+", "ctrl+" and "alt+" ("alt+a" is a mnemonic).
UINT keyCode(const json& k, Modifiers& held) {
    if (k.is_number()) return k.get<UINT>();
    std::string s = upper(k.get<std::string>());
    for (bool more = true; more;) {
        more = false;
        for (auto [prefix, flag] : {std::pair{"SHIFT+", &held.shift}, std::pair{"CTRL+", &held.control},
                                    std::pair{"ALT+", &held.alt}})
            if (s.rfind(prefix, 0) == 0 && s.size() > std::strlen(prefix)) {
                *flag = true;
                s = s.substr(std::strlen(prefix));
                more = true;
            }
    }
    if (s == "ENTER" || s == "RETURN") return VK_RETURN;
    if (s == "ESCAPE" || s == "ESC") return VK_ESCAPE;
    if (s == "TAB") return VK_TAB;
    if (s == "SPACE") return VK_SPACE;
    if (s.size() == 1 && std::isalnum(static_cast<unsigned char>(s[0]))) return static_cast<UINT>(s[0]);
    return 0;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. Where the last group is
// short, the absent bytes count as zero and their digits become '='. The single byte "M" (0x4D)
// gives 19, 16 and two pads: "TQ==".
std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char matters: a byte of 0x80 or more in a signed char would extend
        // its sign over the other bytes of the group.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// The picture comes back in the reply: the program writes no file a client names.
json pngReply(const std::string& png, const std::string& error) {
    if (png.empty()) return json{{"ok", false}, {"error", error}};
    return json{{"ok", true}, {"png", base64(png)}};
}

json screenshot(HWND target) {
    return pngReply(backend().screenshotPng(target), "the " + backend().name() + " backend draws nothing");
}

json handle(const json& req) {
    std::string cmd = req.value("cmd", "");
    std::string error;
    auto fail = [](const std::string& e) { return json{{"ok", false}, {"error", e}}; };
    auto done = [](bool posted) { return posted ? json{{"ok", true}} : json{{"ok", false}, {"error", "not shown or not enabled"}}; };
    if (cmd == "list") {
        json list = json::array();
        bool all = req.value("all", false);
        for (const auto& w : windows())
            if (all || !w.child()) list.push_back(windowJson(w));
        return json{{"ok", true}, {"windows", list}};
    }
    if (cmd == "tray") {
        json list = json::array();
        for (const auto& t : trayIcons())
            list.push_back(json{{"hwnd", handleValue(t.hwnd)}, {"id", t.id}, {"tip", t.tip}, {"icon", iconName(t.icon)}});
        // Without a tray host (a display whose desktop has none) the program shows no icon at all.
        // Asked of the backend already chosen: choosing it here would make it on this thread. Before
        // the program has one it has no icon either, and no host can be said to be missing.
        auto chosen = detail::chosenBackend();
        return json{{"ok", true}, {"icons", list}, {"host", !chosen || chosen->hasTray()}};
    }
    if (cmd == "tray-dblclick") {
        auto icons = trayIcons();
        if (icons.empty()) return fail("no tray icon");
        TrayIcon t = icons.front();
        if (req.contains("hwnd")) {
            auto h = reinterpret_cast<HWND>(req["hwnd"].get<std::uintptr_t>());
            UINT id = req.value("id", 0u);
            bool found = false;
            for (const auto& i : icons)
                if (i.hwnd == h && i.id == id) {
                    t = i;
                    found = true;
                }
            if (!found) return fail("no such tray icon");
        }
        return done(input::trayDoubleClick(t.hwnd, t.id));
    }
    if (cmd == "screenshot" && req.value("tray", false))
        return pngReply(backend().trayScreenshotPng(), "no tray icon on a display");
    if (cmd == "screenshot" && !req.contains("hwnd") && !req.contains("window")) return screenshot(nullptr);
    HWND target = resolve(req, error);
    if (!target) return fail(error);
    if (cmd == "screenshot") return screenshot(target);
    if (cmd == "get") {
        auto info = windowInfo(target);
        if (!info) return fail("no such window");
        json j = windowJson(*info);
        json kids = json::array();
        for (HWND c : children(target))
            if (auto ci = windowInfo(c)) kids.push_back(windowJson(*ci));
        j["children"] = kids;
        if (COLORREF c = info->child() ? textColor(target) : CLR_INVALID; c != CLR_INVALID) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
            j["textColor"] = buf;
        }
        return json{{"ok", true}, {"window", j}};
    }
    if (cmd == "click") return done(input::click(target));
    if (cmd == "type") return done(input::type(target, req.value("text", ""), req.value("replace", true)));
    if (cmd == "choose") {
        int index = req.value("index", -1);
        if (req.contains("item")) {
            auto info = windowInfo(target);
            std::string item = req["item"].get<std::string>();
            for (size_t i = 0; info && i < info->items.size(); ++i)
                if (info->items[i] == item) index = static_cast<int>(i);
        }
        if (index < 0) return fail("no such row");
        return done(input::choose(target, index));
    }
    if (cmd == "spin") return done(input::spin(target, req.value("delta", 1)));
    if (cmd == "key") {
        Modifiers held;
        UINT vk = req.contains("key") && (req["key"].is_string() || req["key"].is_number())
                      ? keyCode(req["key"], held)
                      : 0;
        if (!vk) return fail("unknown key");
        return done(input::key(target, vk, held.shift, held.control, held.alt));
    }
    if (cmd == "close") return done(input::close(target));
    if (cmd == "minimize") return done(input::minimize(target));
    return fail("unknown command");
}

// The sockets of programs that died without removing theirs: nobody answers on them any more.
void removeStaleSockets() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::machineDir(), ec)) {
        std::string name = entry.path().filename().string();
        // Nine is the shortest possible name: "ui-", one digit and ".sock".
        if (name.rfind("ui-", 0) != 0 || name.size() < 9 || name.substr(name.size() - 5) != ".sock") continue;
        // For "ui-123.sock", 11 characters long, this takes 11 - 8 = 3 characters from position 3:
        // "123". The limit of nine digits keeps stol from throwing and the value within a 32-bit
        // pid.
        std::string digits = name.substr(3, name.size() - 8);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and tests whether the process exists. ESRCH alone proves it
        // gone; a failure with EPERM means it lives under another user, so its socket stays.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), ec);
    }
}

// The socket's name, for removeAutomationSocket, apart from the server's own lock.
std::mutex g_socketNameMutex;
std::string g_socketName;

void rememberSocketName(const std::string& name) {
    std::lock_guard lock(g_socketNameMutex);
    g_socketName = name;
}

class Server {
public:
    ~Server() { stop(); }

    bool start() {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) return true;
        path_ = platform::machinePath("ui-" + std::to_string(getpid()) + ".sock");
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string p = path_.string();
        if (p.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        ::unlink(p.c_str());
        removeStaleSockets();
        platform::UniqueFd listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Whoever can connect can press the program's buttons: the socket is the user's alone.
        if (!listen || !platform::listenOnSocketPath(listen.get(), path_, platform::machineFileMode(), 8))
            return false;
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) return false;
        wakeRead_.reset(wake[0]);
        wakeWrite_.reset(wake[1]);
        listen_ = std::move(listen);
        stopping_ = false;
        rememberSocketName(path_.string());
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        char c = 1;
        (void)!::write(wakeWrite_.get(), &c, 1);
        thread_.join();
        listen_.reset();
        wakeRead_.reset();
        wakeWrite_.reset();
        ::unlink(path_.c_str());
        rememberSocketName("");
    }

    std::filesystem::path path() {
        std::lock_guard lock(mutex_);
        return path_;
    }

private:
    void run() {
        while (!stopping_) {
            pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) break;
            if (fds[0].revents & POLLIN) {
                platform::UniqueFd c(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (c) {
                    if (sameUser(c.get()))
                        serve(c.get());
                    else
                        refuse(c.get());
                }
            }
        }
    }

    // The windows are the program's user's: another member of a shared machine's group may see the
    // socket but not drive them (root may, as it may any process).
    static bool sameUser(int fd) {
        ucred cred{};
        socklen_t len = sizeof cred;
        return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
               (cred.uid == ::geteuid() || cred.uid == 0);
    }
    static void refuse(int fd) {
        std::string out = json{{"ok", false},
                               {"error", "permission denied: the program belongs to another user (uid " +
                                             std::to_string(::geteuid()) + ")"}}
                              .dump() +
                          "\n";
        (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    void serve(int fd) {
        std::string buffer;
        char chunk[4096];
        while (!stopping_) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) return; // an idle client is let go
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<size_t>(n));
            if (buffer.size() > kMaxRequest) return;
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                std::string out = platform::ui::automationAnswer(line) + "\n";
                size_t off = 0;
                while (off < out.size()) {
                    ssize_t w = ::send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
                    if (w <= 0) return;
                    off += static_cast<size_t>(w);
                }
            }
        }
    }

    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    platform::UniqueFd listen_, wakeRead_, wakeWrite_;
    // Keeps its value after stop, so path() then still names the socket that was removed.
    std::filesystem::path path_;
};

// Built on first use. Its destructor stops the thread at exit, since destroying a joinable
// std::thread would terminate the process.
Server& server() {
    static Server s;
    return s;
}

} // namespace

namespace platform::ui {

// Gives a reply for bad input too: a parse error, a wrong type or a request that is no object
// becomes an "ok": false object, so the client still gets its line.
std::string automationAnswer(const std::string& line) {
    json reply;
    try {
        json req = platform::parseJson(line);
        reply = req.is_object() ? handle(req) : json{{"ok", false}, {"error", "a request is an object"}};
    } catch (const std::exception& e) {
        reply = json{{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
    }
    // No indentation keeps the reply on one line, and newlines inside strings are escaped. Invalid
    // UTF-8 in a window's text is replaced; the strict default would throw here, outside the try.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool startAutomation() { return server().start(); }
void stopAutomation() { server().stop(); }
void removeAutomationSocket() {
    std::lock_guard lock(g_socketNameMutex);
    if (!g_socketName.empty()) ::unlink(g_socketName.c_str());
    g_socketName.clear();
}
std::filesystem::path automationSocketPath() { return server().path(); }

} // namespace platform::ui
