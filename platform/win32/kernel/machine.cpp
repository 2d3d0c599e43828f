/*
 * Finds the emulated machine's folder, creates it with a default settings file when absent, and
 * serves the settings parsed from that file. Requests for the folder or the settings go through
 * ensureDir under g_mutex, which guards the override, the cached folder and the cached settings;
 * the atomics are read without it. The folder is chosen anew on each request, so a changed
 * environment variable takes effect at the next one and drops the cached settings. Callers get a
 * copy of the settings, parsed on first need and kept until the folder changes or a reload is
 * asked for.
 */
#include "machine_modes.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::mutex g_mutex;
fs::path g_override;
fs::path g_cachedDir;
std::unique_ptr<MachineSettings> g_settings;
std::atomic<unsigned long> g_generation{0};
std::atomic<bool> g_fromEnvironment{true};
std::atomic<unsigned long> g_forks{0};
// The handler runs in the child alone, so right after a fork the child's count is one above its
// parent's.
const int g_countForks = pthread_atfork(nullptr, nullptr, [] { ++g_forks; });

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// First match wins: useMachine's folder, kMachineEnv, XDG_STATE_HOME, then HOME, with /tmp for a
// missing or empty HOME. An empty variable counts as unset.
fs::path chosenDir() {
    if (!g_override.empty()) return g_override;
    if (const char* env = std::getenv(kMachineEnv); env && *env) return fs::path(env);
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return fs::path(state) / "sysmon" / "machine";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "state" / "sysmon" / "machine";
}

// Caller holds g_mutex.
fs::path ensureDir() {
    fs::path dir = chosenDir();
    bool fresh = dir != g_cachedDir;
    if (fresh) {
        g_cachedDir = dir;
        g_settings.reset();
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        // Parents get the default mode; only the machine's own folder is made 0700. Failures pass
        // silently here and surface when load cannot open the settings file.
        fs::create_directories(dir.parent_path(), ec);
        ::mkdir(dir.c_str(), 0700);
    }
    fs::path conf = dir / kSettingsFile;
    if (!fs::exists(conf, ec)) {
        // Whole or not at all: a program starting beside this one must not read half of it.
        std::string draft = (dir / ".machine.conf-XXXXXX").string();
        if (int fd = ::mkstemp(draft.data()); fd >= 0) {
            std::string text = MachineSettings::defaultText();
            // A short write counts as failure, so the draft is dropped instead of being published
            // cut off.
            bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                           ::fchmod(fd, 0644) == 0; // as a new file had it; the machine's mode follows below
            if (::close(fd) == 0 && written)
                publishMachineFile(draft, conf);
            else
                ::unlink(draft.c_str());
        }
    }
    if (fresh) {
        // Once per machine and process: the machine, also one made before, is kept to its owner (or group).
        gid_t group = detail::kNoGroup;
        try {
            // load is called directly: machineSettings() would lock g_mutex again, and this thread
            // already holds it.
            group = detail::machineGroupOf(MachineSettings::load(conf));
        } catch (const MachineError&) {
            // Said where the settings are read.
        }
        detail::protectPath(dir, group);
        detail::protectPath(conf, group);
    }
    return dir;
}

} // namespace

// Splits each line at its first '=', so a value may hold more of them; a later duplicate key
// replaces the earlier one. '#' starts a comment only as a line's first non-blank character:
// "ui.backend = auto # x" yields the value "auto # x".
MachineSettings MachineSettings::load(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw MachineError("machine: cannot read " + file.string());
    MachineSettings s;
    s.file_ = file;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        if (eq == std::string::npos || trim(t.substr(0, eq)).empty())
            throw MachineError("machine: " + file.string() + ":" + std::to_string(number) +
                               ": expected 'key = value'");
        s.values_[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    if (in.bad()) throw MachineError("machine: cannot read " + file.string());
    // Catch a bad OS identity here, where the file and line can still be named.
    for (const char* key : {"os.platform", "os.major", "os.minor", "os.build", "journal.max_size", "eventlog.max_records"}) {
        if (auto v = s.get(key)) {
            char* end = nullptr;
            unsigned long n = std::strtoul(v->c_str(), &end, 10);
            // *end catches trailing text such as "26x". Keys outside this list go unchecked, and
            // number() would turn non-numeric text in them into 0.
            if (v->empty() || *end != '\0' || n > 0xFFFFFFFFul)
                throw MachineError("machine: " + file.string() + ": " + key + " is not a number: '" + *v + "'");
        }
    }
    if (auto p = s.get("os.platform"); p && *p != "1" && *p != "2")
        throw MachineError("machine: " + file.string() + ": os.platform must be 1 (95 family) or 2 (NT family)");
    if (auto v = s.get("net.addresses")) {
        // An empty list and a trailing comma pass, since getline then finds no further word; an
        // empty entry between two commas fails in inet_pton.
        std::istringstream words(*v);
        for (std::string w; std::getline(words >> std::ws, w, ',');) {
            w = trim(w);
            in_addr a{};
            if (::inet_pton(AF_INET, w.c_str(), &a) != 1)
                throw MachineError("machine: " + file.string() + ": net.addresses: '" + w +
                                   "' is not a dotted IPv4 address");
        }
    }
    return s;
}

unsigned long MachineSettings::number(const std::string& key, unsigned long fallback) const {
    auto v = get(key);
    return v ? std::strtoul(v->c_str(), nullptr, 10) : fallback; // checked when loaded
}

unsigned long machineNumber(const std::string& key, unsigned long fallback) {
    try {
        return machineSettings().number(key, fallback);
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        return fallback;
    }
}

std::string MachineSettings::defaultText() {
    return "# The emulated computer. See docs/architecture.md, \"The machine\".\n"
           "# OS identity reported by GetVersionExA: platform 1 = 95 family, 2 = NT family.\n"
           "os.platform = 2\n"
           "os.major = 5\n"
           "os.minor = 1\n"
           "os.build = 2600\n"
           "# Device routing: hwsim (the board simulator's socket) or none.\n"
           "device.* = hwsim\n"
           "# Window backend: qt, headless, or auto (Qt when a display is available).\n"
           "ui.backend = auto\n";
}

std::optional<std::string> MachineSettings::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

OsIdentity MachineSettings::os() const {
    OsIdentity id;
    auto num = [this](const char* key, unsigned fallback) {
        auto v = get(key);
        return v ? static_cast<unsigned>(std::strtoul(v->c_str(), nullptr, 10)) : fallback;
    };
    id.platformId = num("os.platform", id.platformId);
    id.major = num("os.major", id.major);
    id.minor = num("os.minor", id.minor);
    id.build = num("os.build", id.build);
    id.csdVersion = get("os.csd").value_or("");
    return id;
}

std::string MachineSettings::deviceBackend(const std::string& deviceName) const {
    if (auto v = get("device." + deviceName)) return *v;
    // The longest matching prefix pattern wins ("device.scsi*" over "device.*").
    std::string best;
    std::size_t bestLen = 0;
    bool found = false;
    for (const auto& [key, value] : values_) {
        if (key.rfind("device.", 0) != 0 || key.back() != '*') continue;
        // Drops the 7 characters of "device." and the final '*': "device.scsi*" has 12, so
        // substr(7, 4) leaves "scsi". "device.*" leaves an empty prefix, which matches every name
        // but loses to any longer one.
        std::string prefix = key.substr(7, key.size() - 8);
        if (deviceName.rfind(prefix, 0) == 0 && (!found || prefix.size() >= bestLen)) {
            best = value;
            bestLen = prefix.size();
            found = true;
        }
    }
    return found ? best : "hwsim";
}

fs::path machineDir() {
    std::lock_guard lock(g_mutex);
    return ensureDir();
}

fs::path machinePath(const std::string& name) { return machineDir() / name; }

MachineSettings machineSettings() {
    std::lock_guard lock(g_mutex);
    fs::path dir = ensureDir();
    // If load throws, g_settings stays empty and the next call reads the file again.
    if (!g_settings) g_settings = std::make_unique<MachineSettings>(MachineSettings::load(dir / kSettingsFile));
    return *g_settings;
}

// An empty dir hands the choice back to the environment. Clearing g_cachedDir makes the next
// ensureDir treat even the same folder as new, so its group and modes are set again.
void useMachine(const fs::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
    g_cachedDir.clear();
    g_settings.reset();
    g_fromEnvironment = dir.empty();
    ++g_generation;
}

// Rises with each useMachine call, but not when settings are reloaded or an environment variable
// changes the folder.
unsigned long machineGeneration() { return g_generation.load(); }

bool machineFromEnvironment() {
    return g_fromEnvironment.load();
}

unsigned long forkCount() {
    (void)g_countForks;
    return g_forks.load();
}

void reloadMachineSettings() {
    std::lock_guard lock(g_mutex);
    g_settings.reset();
}

// Uses its own mutex, since ensureDir can reach it through detail::machineGroupOf while g_mutex is
// held. A text already printed is not repeated.
void reportMachineError(const std::string& message) {
    static std::mutex m;
    static std::set<std::string> reported;
    std::lock_guard lock(m);
    if (reported.insert(message).second) std::cerr << message << '\n';
}

} // namespace platform
