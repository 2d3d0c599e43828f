// The machine: one directory holding all state of the emulated computer (registry database,
// event-log store, named-mutex locks, the board simulator's device socket, the OS identity and
// the routing of device names). Found through SYSMON_MACHINE, else a per-user default.
#pragma once

#include "platform/api.h"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

inline constexpr const char* kMachineEnv = "SYSMON_MACHINE";
inline constexpr const char* kSettingsFile = "machine.conf";

struct OsIdentity {
    unsigned platformId = 2; // 1: the 95 family, 2: the NT family
    unsigned major = 5;
    unsigned minor = 1;
    unsigned build = 2600;
    std::string csdVersion;
};

// The settings of machine.conf, a "key = value" file with '#' comments.
class PLATFORM_API MachineSettings {
public:
    // Throws MachineError with a one-line message naming the file (and line) on a malformed file.
    static MachineSettings load(const std::filesystem::path& file);
    static std::string defaultText();

    std::optional<std::string> get(const std::string& key) const;
    // A key that load() checked to be a number, or `fallback` when it is not set.
    unsigned long number(const std::string& key, unsigned long fallback) const;
    OsIdentity os() const;
    // The backend serving a device name ("hwsim", "linux" or "none"); keys "device.<Name>", "device.<Prefix>*" or "device.*".
    std::string deviceBackend(const std::string& deviceName) const;

private:
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};

class PLATFORM_API MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine directory in force: an override set by a test, else SYSMON_MACHINE, else
// $XDG_STATE_HOME/sysmon/machine or ~/.local/state/sysmon/machine. Created on first use together
// with a default machine.conf.
PLATFORM_API std::filesystem::path machineDir();
PLATFORM_API std::filesystem::path machinePath(const std::string& name);
// The settings of the machine in force, read once per machine directory and cached. A copy, so
// that another thread switching or reloading the machine cannot pull it from under the caller.
// Throws MachineError when the file exists but cannot be read or parsed.
PLATFORM_API MachineSettings machineSettings();
// A number of the machine's settings, or `fallback` when it is not set or machine.conf cannot be
// read (then reported once): for services that must go on whatever the file holds.
PLATFORM_API unsigned long machineNumber(const std::string& key, unsigned long fallback);
// Makes `dir` the machine of this process (tests); an empty path returns to the environment's choice.
PLATFORM_API void useMachine(const std::filesystem::path& dir);
// Changes whenever useMachine is called, so that what depends on the machine may be cached.
PLATFORM_API unsigned long machineGeneration();
// False while useMachine holds a directory: then no environment variable chooses the machine.
PLATFORM_API bool machineFromEnvironment();
// Forgets cached settings after machine.conf was rewritten.
PLATFORM_API void reloadMachineSettings();
// Reports a machine problem once per message on stderr, as one line.
PLATFORM_API void reportMachineError(const std::string& message);

// The machine is its owner's alone: folders 0700 and files 0600. machine.conf "machine.group =
// NAME" shares it with a group: folders 02770 (new files take the group), files 0660.
PLATFORM_API unsigned machineFolderMode();
PLATFORM_API unsigned machineFileMode();
// Why this user cannot reach the machine (its folder, machine.conf), or the files and sockets of
// `names` in it that exist (to be read and written, as stores and sockets are):
// "permission denied: PATH (owner root, group sysmon, mode 2770); ..." with what to change (join
// the group, or have the owner share the machine with one). Empty when nothing is denied.
PLATFORM_API std::string machineAccessDenied(std::initializer_list<const char*> names = {});
// For a person waiting on the device `name` ("Hwsentry"): where it is served on this machine and
// what serves it, "at /path/hwsim.sock; start the board with `hwsim serve`", or why it cannot be
// reached (permission denied, routed to none).
PLATFORM_API std::string deviceWaitText(const std::string& name);
// Creates a folder of the machine, and its missing parents, with the folder mode.
PLATFORM_API void createMachineFolder(const std::filesystem::path& dir);
// Gives a file or folder of the machine the machine's mode (and group), when this user owns it.
PLATFORM_API void protectMachinePath(const std::filesystem::path& path);
// The same for the regular file open on `fd`, through the descriptor: nothing another user put in
// a shared folder's name meanwhile (a link to a file of this user's) is changed.
PLATFORM_API void protectMachineFile(int fd);
// The same for the regular file `path` names, opened without following a link and without touching
// the file's locks (a database open in this process keeps them); nothing when the name is missing,
// a link or no regular file.
PLATFORM_API void protectMachineFileAt(const std::filesystem::path& path);
// The process-wide connections to the machine's stores (settings, event log) must be neither used
// nor closed by a forked child. forkCount() is one more in a child than it was in its parent.
PLATFORM_API unsigned long forkCount();
// Empties `kept` in a forked child of the process that filled it (`keptIn`: forkCount() then),
// keeping the parent's object alive, unused, for good; the child then makes its own.
template <class T> void abandonIfForked(std::shared_ptr<T>& kept, unsigned long& keptIn) {
    if (kept && keptIn != forkCount()) new std::shared_ptr<T>(std::move(kept)); // never freed, on purpose
    keptIn = forkCount();
}
// Puts the finished file `draft` (beside `path`, on the same file system) in place as `path` unless
// `path` exists already, so that no program ever sees a file of the machine half made; `draft` is
// gone afterwards either way. False with errno set when it was not put in place (EEXIST: another
// program's file was there first).
PLATFORM_API bool publishMachineFile(const std::filesystem::path& draft, const std::filesystem::path& path);
// Binds the Unix stream socket `fd` to `path` and listens with `backlog`, so that the name appears
// with `mode` already set and accepting connections: bound and listening in a private folder
// beside it, then renamed into place; with `group` (not -1) the socket is that group's too. Nothing
// is changed by a path another user could swap. False with errno set when it cannot.
PLATFORM_API bool listenOnSocketPath(int fd, const std::filesystem::path& path, unsigned mode, int backlog,
                                     long group = -1);

// The path of the board simulator's device socket inside the machine.
inline std::filesystem::path deviceSocketPath() { return machinePath("hwsim.sock"); }
// The path of the socket of the owner of a real host's hardware (device backend `linux`).
inline std::filesystem::path hostSocketPath() { return machinePath("hwhost.sock"); }

} // namespace platform
