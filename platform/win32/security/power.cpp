// Power and tone requests: recorded in the machine, handed to the board simulator, and carried
// out on the host only when machine.conf says "power.host = 1".
#include "journal.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/machine.h"
#include "platform/security.h"
#include "process_info.h"

#include <windows.h>

#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// The order decides when flags are combined: EWX_SHUTDOWN | EWX_POWEROFF is 1 | 8 and gives
// "poweroff", EWX_REBOOT | EWX_FORCE is 2 | 4 and gives "reboot". EWX_LOGOFF is 0 and cannot be
// tested as a bit, so it is what remains, also for the force flags alone.
const char* actionOf(UINT flags) {
    if (flags & EWX_POWEROFF) return "poweroff";
    if (flags & EWX_REBOOT) return "reboot";
    if (flags & EWX_SHUTDOWN) return "shutdown";
    return "logoff";
}

// Both "shutdown" and "poweroff" end at the last line.
std::string defaultCommand(const std::string& action) {
    if (action == "reboot") return "systemctl reboot";
    if (action == "logoff") return "loginctl terminate-session self";
    return "systemctl poweroff";
}

// Leaves value untouched when it returns false, so a caller can put its default there first.
// Settings that cannot be read are reported and then count as not set.
bool setting(const char* key, std::string& value) {
    try {
        if (auto v = machineSettings().get(key)) {
            value = *v;
            return true;
        }
    } catch (const MachineError& e) {
        reportMachineError(e.what());
    }
    return false;
}

// Only the exact text "1" switches the host on; a missing or unreadable setting keeps it off.
bool hostActs() {
    std::string v;
    return setting("power.host", v) && v == "1";
}

// Runs the host's command for the action without a shell; returns the platform error of the outcome.
DWORD runHostCommand(const std::string& action) {
    std::string command = defaultCommand(action);
    // The result can be ignored, because without a setting the default stays in command.
    setting(("power.command." + action).c_str(), command);
    std::vector<std::string> words;
    std::istringstream in(command);
    // Splits at whitespace only. Quotes have no meaning, so an argument cannot contain a space.
    for (std::string w; in >> w;) words.push_back(w);
    // Reached when the setting is present but blank.
    if (words.empty()) return ERROR_INVALID_DATA;
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so the vector must be complete before this
    // loop; growing it later could move them.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        reportMachineError("machine: power.command." + action + ": cannot start '" + words[0] + "'");
        return ERROR_FILE_NOT_FOUND;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again. The caller is held until the
    // command has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command that was killed by a signal counts as a failure, like a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The fields shared by power and tone entries; readCommon reads them back under the same names,
// except for kind.
nlohmann::json stamp(const char* kind) {
    return {{"kind", kind},
            {"time", detail::localTimeText()},
            {"tick", clock().now()},
            {"pid", static_cast<int>(::getpid())},
            {"program", detail::programName()}};
}

template <class T> T readCommon(const nlohmann::json& j) {
    T r;
    r.time = j.value("time", "");
    // The type of the default decides the type that is read, so 0LL keeps the tick at 64 bits
    // where a plain 0 would read an int.
    r.tick = j.value("tick", 0LL);
    r.pid = j.value("pid", 0);
    r.program = j.value("program", "");
    return r;
}

} // namespace

std::vector<PowerRecord> powerRecords() {
    std::vector<PowerRecord> records;
    for (const auto& j : detail::readJournal(powerJournalName())) {
        auto r = readCommon<PowerRecord>(j);
        r.action = j.value("action", "");
        r.force = j.value("force", false);
        r.flags = j.value("flags", 0u);
        r.reason = j.value("reason", 0u);
        r.host = j.value("host", false);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<ToneRecord> toneRecords() {
    std::vector<ToneRecord> records;
    for (const auto& j : detail::readJournal(toneJournalName())) {
        auto r = readCommon<ToneRecord>(j);
        r.frequency = j.value("frequency", 0u);
        r.duration = j.value("duration", 0u);
        records.push_back(std::move(r));
    }
    return records;
}

} // namespace platform

WIN32_API BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason) try {
    using namespace platform;
    constexpr UINT known = EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE | EWX_POWEROFF | EWX_FORCEIFHUNG;
    if (uFlags & ~known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string action = actionOf(uFlags);
    // The NT family lets a process end the session of its own user, but stopping the machine
    // needs the shutdown privilege enabled in its token; the 95 family has no privileges.
    if (action != "logoff" && !detail::family95() && !privilegeEnabled(SE_SHUTDOWN_NAME)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    bool host = hostActs();
    nlohmann::json entry = stamp("power");
    entry["action"] = action;
    entry["force"] = (uFlags & (EWX_FORCE | EWX_FORCEIFHUNG)) != 0;
    entry["flags"] = uFlags;
    entry["reason"] = dwReason;
    entry["host"] = host;
    if (DWORD refused = detail::notifySimulator(entry); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return FALSE;
    }
    detail::appendJournal(powerJournalName(), entry);
    if (host) {
        if (DWORD error = runHostCommand(action); error != ERROR_SUCCESS) {
            SetLastError(error);
            return FALSE;
        }
    }
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI Beep(DWORD dwFreq, DWORD dwDuration) try {
    using namespace platform;
    // The 95 family ignores both values and plays its default sound; the NT family checks the pitch.
    if (!detail::family95() && (dwFreq < 37 || dwFreq > 32767)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    nlohmann::json entry = stamp("tone");
    entry["frequency"] = dwFreq;
    entry["duration"] = dwDuration;
    if (DWORD refused = detail::notifySimulator(entry); refused != ERROR_SUCCESS) {
        SetLastError(refused);
        return FALSE;
    }
    detail::appendJournal(toneJournalName(), entry);
    if (::isatty(STDOUT_FILENO)) {
        ssize_t ignored = ::write(STDOUT_FILENO, "\a", 1);
        (void)ignored;
    }
    platform::clock().sleep(dwDuration); // the platform's Beep returns when the tone has ended
    return TRUE;
}
WIN32_CATCH(FALSE)
