// Who may reach the machine's files: its owner, or a group named in machine.conf.
#include "machine_modes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace detail {

// The setting is tried first as a group name and then as a number, so "1000" is a gid only when no
// group bears that name. Unset, empty or unusable settings give kNoGroup, which leaves the owner
// alone with access.
gid_t machineGroupOf(const MachineSettings& settings) {
    std::optional<std::string> name = settings.get("machine.group");
    if (!name || name->empty()) return kNoGroup;
    if (const group* g = ::getgrnam(name->c_str())) return g->gr_gid;
    char* end = nullptr;
    unsigned long n = std::strtoul(name->c_str(), &end, 10);
    // The whole text must be digits to its end: "100x" stops at the x and is reported as unknown.
    if (end && *end == '\0') return static_cast<gid_t>(n);
    reportMachineError("machine: machine.group: no group named " + *name + "; the machine stays its owner's alone");
    return kNoGroup;
}

void protectPath(const fs::path& path, gid_t group) {
    // The name is opened once, without following a link, and the group and mode go to what was
    // opened: a name another user swaps for a link meanwhile leaves the link's target alone.
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode))) {
        if (group != kNoGroup && st.st_gid != group &&
            ::fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH) != 0) {
            reportMachineError("machine: cannot give " + path.string() + " to group " +
                               std::to_string(group) + ": " + std::strerror(errno));
        }
        unsigned mode =
            S_ISDIR(st.st_mode) ? (group == kNoGroup ? 0700u : 02770u) : (group == kNoGroup ? 0600u : 0660u);
        // chmod has no form for a descriptor opened only to name the file; its /proc name is that file.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if ((st.st_mode & 07777) != mode) ::chmod(self.c_str(), mode);
    }
    ::close(fd);
}

} // namespace detail

namespace {

// Unreadable settings are reported and count as no group, so the modes fall back to 0700 and 0600.
gid_t sharedGroup() {
    try {
        return detail::machineGroupOf(machineSettings());
    } catch (const MachineError& e) {
        reportMachineError(e.what());
        return detail::kNoGroup;
    }
}

} // namespace

unsigned machineFolderMode() { return sharedGroup() == detail::kNoGroup ? 0700u : 02770u; }
unsigned machineFileMode() { return sharedGroup() == detail::kNoGroup ? 0600u : 0660u; }

void protectMachinePath(const fs::path& path) { detail::protectPath(path, sharedGroup()); }

namespace {

// Group and mode of the regular file on `fd`; `self` names it for the calls that need a name (a
// descriptor opened only to name the file, which fchown and fchmod do not take).
void protectOpenFile(int fd, const char* self) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    gid_t group = sharedGroup();
    if (group != detail::kNoGroup && st.st_gid != group &&
        (self ? ::chown(self, static_cast<uid_t>(-1), group) : ::fchown(fd, static_cast<uid_t>(-1), group)) !=
            0)
        reportMachineError("machine: cannot give a file to group " + std::to_string(group) + ": " +
                           std::strerror(errno));
    unsigned mode = group == detail::kNoGroup ? 0600u : 0660u;
    if ((st.st_mode & 07777) != mode) self ? ::chmod(self, mode) : ::fchmod(fd, mode);
}

std::string ownerText(const struct stat& st) {
    const passwd* pw = ::getpwuid(st.st_uid);
    const group* gr = ::getgrgid(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("owner ") + (pw ? pw->pw_name : std::to_string(st.st_uid)) + ", group " +
           (gr ? gr->gr_name : std::to_string(st.st_gid)) + ", mode " + mode;
}

// Which group to join for `st`, or how to get one.
std::string remedy(const struct stat& st) {
    if ((st.st_mode & 0070) == 0)
        return "its owner shares it with a group by machine.group in machine.conf; then join that group";
    const group* gr = ::getgrgid(st.st_gid);
    std::string name = gr ? gr->gr_name : std::to_string(st.st_gid);
    return "join the group " + name + " (adduser $USER " + name + ", then log in again)";
}

bool reachable(const fs::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 || errno != EACCES;
}

std::string denied(const fs::path& path, const struct stat& st) {
    return "permission denied: " + path.string() + " (" + ownerText(st) + "); to reach it, " + remedy(st);
}

} // namespace

void protectMachineFile(int fd) {
    protectOpenFile(fd, nullptr);
}

void protectMachineFileAt(const fs::path& path) {
    // A descriptor that only names the file: closing it leaves the file's locks alone (SQLite's, of
    // this process's connections, which closing any other descriptor of the file would drop), and
    // the name in /proc/self/fd is the file it was opened on, whatever the folder's name is now.
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    protectOpenFile(fd, self.c_str());
    ::close(fd);
}

std::string machineAccessDenied(std::initializer_list<const char*> names) {
    fs::path dir = machineDir();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != EACCES) return "";
        // A folder above it is closed: name the first one that is.
        for (fs::path up = dir.parent_path(); !up.empty() && up != up.parent_path(); up = up.parent_path()) {
            struct stat ust {};
            if (::stat(up.c_str(), &ust) == 0 && !reachable(up, X_OK)) return denied(up, ust);
        }
        return "permission denied: " + dir.string();
    }
    if (!reachable(dir, R_OK | W_OK | X_OK)) return denied(dir, st);
    fs::path conf = dir / kSettingsFile;
    if (struct stat cst{}; ::stat(conf.c_str(), &cst) == 0 && !reachable(conf, R_OK))
        return denied(conf, cst);
    for (const char* name : names) {
        fs::path path = dir / name;
        struct stat fst {};
        if (::stat(path.c_str(), &fst) != 0) continue;
        // Connecting to a socket, like writing a store, needs write permission.
        if (!reachable(path, R_OK | W_OK)) return denied(path, fst);
    }
    return "";
}

std::string deviceWaitText(const std::string& name) {
    std::string backend = "hwsim";
    try {
        backend = machineSettings().deviceBackend(name);
    } catch (const MachineError&) {
        // Said where the settings are read; the default route stands.
    }
    if (backend != "hwsim" && backend != "linux")
        return "\\\\.\\" + name + ", which machine.conf routes to " + backend;
    bool board = backend == "hwsim";
    fs::path socket = board ? deviceSocketPath() : hostSocketPath();
    std::string denied = machineAccessDenied({socket.filename().c_str()});
    if (!denied.empty()) return "at " + socket.string() + ": " + denied;
    return "at " + socket.string() +
           (board ? "; start the board with `hwsim serve`"
                  : "; start the hardware owner with `systemctl start hwhost`");
}

// mkdir makes one level only, so the parents are created first.
void createMachineFolder(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    createMachineFolder(dir.parent_path() == dir ? fs::path() : dir.parent_path());
    // Only a folder made by this call gets its mode set; one that was already there keeps its own.
    if (::mkdir(dir.c_str(), 0700) == 0) protectMachinePath(dir); // the umask may have taken bits
}

bool publishMachineFile(const fs::path& draft, const fs::path& path) {
    // link() never replaces a file; a file system without hard links gets the same from rename.
    bool ok = ::link(draft.c_str(), path.c_str()) == 0;
    if (!ok && errno != EEXIST) {
        if (::renameat2(AT_FDCWD, draft.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        // Neither (FAT, some network file systems): a plain rename when the name is free, which
        // only a program making the same file at the same instant could race.
        struct stat st {};
        if (errno != EEXIST && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT &&
            ::rename(draft.c_str(), path.c_str()) == 0)
            return true;
        if (::lstat(path.c_str(), &st) == 0) errno = EEXIST;
    }
    int saved = errno;
    ::unlink(draft.c_str());
    errno = saved;
    return ok;
}

bool listenOnSocketPath(int fd, const fs::path& path, unsigned mode, int backlog, long group) {
    std::string pattern = (path.parent_path() / ".sock-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    // The private folder is reached through its descriptor alone: its name lies in a folder others
    // may write, where it could be swapped for theirs between two calls; the descriptor cannot.
    int dir = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bool ok = dir >= 0 && ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    if (!ok && dir >= 0) errno = EPERM;
    auto bindTo = [&](const std::string& p) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (p.size() >= sizeof addr.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    };
    bool bound = false;
    if (ok) {
        bound = bindTo("/proc/self/fd/" + std::to_string(dir) + "/s");
        // Without /proc (a bare chroot) by the folder's name: should that name have been swapped,
        // the socket is not in the folder the descriptor holds, and nothing below finds it.
        if (!bound && errno == ENOENT) bound = bindTo(pattern + "/s");
        // Nobody else can enter the folder, so group and mode are set before anyone sees the name;
        // the socket listens before it, so a client that sees the name can connect at once.
        ok = bound &&
             (group < 0 || ::fchownat(dir, "s", static_cast<uid_t>(-1), static_cast<gid_t>(group),
                                      AT_SYMLINK_NOFOLLOW) == 0) &&
             ::fchmodat(dir, "s", mode, 0) == 0 && ::listen(fd, backlog) == 0 &&
             ::renameat(dir, "s", AT_FDCWD, path.c_str()) == 0;
    }
    int saved = errno;
    if (bound) ::unlinkat(dir, "s", 0);
    if (dir >= 0) ::close(dir);
    ::rmdir(pattern.c_str());
    errno = saved;
    return ok;
}

} // namespace platform
