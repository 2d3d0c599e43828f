// Named mutexes shared by every process of the machine.
//
// Each name has a lock file in the machine's "mutex" folder. A process that holds any handle of the
// name keeps a shared fcntl lock on byte 0 of it: the name exists while some process holds that
// byte. The owner of the mutex holds byte 1 exclusively. Byte 2 guards "look, then create", so that
// of two processes creating the same name at once exactly one is told it was new. The kernel drops
// every lock of a process that dies, and with them its names and its ownership.
//
// fcntl locks belong to the process and all of them on a file go when any descriptor of that file is
// closed, so a process keeps one descriptor per lock file for its whole life and only unlocks.
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/handles.h"
#include "platform/machine.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr off_t kNameByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kGuardByte = 2;
// How often a wait looks again at a mutex that another process owns.
constexpr Millis kPollMs = 5;

bool setLock(int fd, short type, off_t byte, bool block) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    while (::fcntl(fd, block ? F_SETLKW : F_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// True when another process holds any lock on the byte.
bool lockedElsewhere(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (::fcntl(fd, F_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Object names may hold any character; the file name keeps letters, digits, '-' and '_' and escapes
// the rest, so that no name can step out of the folder. Very long names end in a hash of the name.
std::string fileNameFor(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        }
    }
    if (out.size() > 200) {
        std::uint64_t h = 14695981039346656037ull; // FNV-1a
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
        out = out.substr(0, 180) + tail;
    }
    return out + ".lock";
}

DWORD errorFromErrno(int e) {
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    default: return ERROR_GEN_FAILURE;
    }
}

// One mutex as this process sees it; all handles of a name in the process share it.
struct MutexCore {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    unsigned count = 0;     // recursion count of the owning thread
    bool acquiring = false; // a thread of this process is taking the cross-process lock
    int fd = -1;            // the lock file of a named mutex, else -1
    std::string key;        // the lock file's path
    int handles = 0;        // open handles of the name in this process (guarded by the registry lock)
};

struct Registry {
    std::mutex m;
    std::map<std::string, std::shared_ptr<MutexCore>> open; // names with handles in this process
    std::map<std::string, int> files;                        // lock files, kept open for life
};

Registry& registry() {
    static Registry* r = new Registry; // outlives handles closed by static destructors
    return *r;
}

class MutexObject final : public KernelObject {
public:
    explicit MutexObject(std::shared_ptr<MutexCore> core) : core_(std::move(core)) {}
    ~MutexObject() override;
    HandleKind kind() const override { return HandleKind::Mutex; }
    DWORD wait(DWORD milliseconds) override;
    BOOL release();

private:
    std::shared_ptr<MutexCore> core_;
};

MutexObject::~MutexObject() {
    if (core_->fd < 0) return;
    Registry& r = registry();
    std::lock_guard reg(r.m);
    if (--core_->handles > 0) return;
    // The last handle of the process: give up ownership (the mutex is abandoned) and the name.
    {
        std::lock_guard lock(core_->m);
        if (core_->count) setLock(core_->fd, F_UNLCK, kOwnerByte, false);
        core_->count = 0;
        core_->owner = {};
    }
    setLock(core_->fd, F_UNLCK, kNameByte, false);
    r.open.erase(core_->key);
}

DWORD MutexObject::wait(DWORD milliseconds) {
    MutexCore& c = *core_;
    std::unique_lock lock(c.m);
    const auto me = std::this_thread::get_id();
    if (c.count && c.owner == me) {
        ++c.count;
        return WAIT_OBJECT_0;
    }
    Clock& clk = clock();
    const bool forever = milliseconds == INFINITE;
    const Millis deadline = forever ? std::numeric_limits<Millis>::max() : clk.now() + milliseconds;
    if (!clk.waitUntil(c.cv, lock, deadline, [&] { return c.count == 0 && !c.acquiring; })) return WAIT_TIMEOUT;
    if (c.fd >= 0) {
        c.acquiring = true;
        while (!setLock(c.fd, F_WRLCK, kOwnerByte, false)) {
            const int e = errno;
            const bool busy = e == EAGAIN || e == EACCES; // another process owns it
            Millis now = clk.now();
            if (!busy || (!forever && now >= deadline)) {
                DWORD error = busy ? ERROR_SUCCESS : errorFromErrno(e);
                c.acquiring = false;
                c.cv.notify_all();
                if (error != ERROR_SUCCESS) {
                    SetLastError(error);
                    return WAIT_FAILED;
                }
                return WAIT_TIMEOUT;
            }
            Millis next = forever ? now + kPollMs : std::min(deadline, now + kPollMs);
            clk.waitUntil(c.cv, lock, next, [] { return false; });
        }
        c.acquiring = false;
    }
    c.owner = me;
    c.count = 1;
    return WAIT_OBJECT_0;
}

BOOL MutexObject::release() {
    MutexCore& c = *core_;
    std::lock_guard lock(c.m);
    if (c.count == 0 || c.owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--c.count == 0) {
        c.owner = {};
        if (c.fd >= 0) setLock(c.fd, F_UNLCK, kOwnerByte, false);
        c.cv.notify_all();
    }
    return TRUE;
}

// Opens (create == false) or creates the named mutex. Sets the last error as the platform does.
HANDLE openNamed(const std::string& name, bool create, bool initialOwner) {
    if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::filesystem::path dir;
    try {
        dir = machinePath("mutex");
    } catch (const std::exception& e) {
        reportMachineError(e.what());
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    createMachineFolder(dir);
    const std::string key = (dir / fileNameFor(name)).string();

    Registry& r = registry();
    std::lock_guard reg(r.m);
    if (auto it = r.open.find(key); it != r.open.end()) {
        ++it->second->handles;
        HANDLE h = insertHandle(std::make_shared<MutexObject>(it->second));
        SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    }
    int fd;
    if (auto it = r.files.find(key); it != r.files.end()) {
        fd = it->second;
    } else {
        // Whoever may open the file may hold a lock in it: the machine's owner (or group) only.
        fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, machineFileMode());
        if (fd < 0) {
            SetLastError(errorFromErrno(errno));
            return nullptr;
        }
        protectMachinePath(key); // the umask may have taken the group's bits
        r.files.emplace(key, fd);
    }
    if (!setLock(fd, F_WRLCK, kGuardByte, true)) {
        SetLastError(errorFromErrno(errno));
        return nullptr;
    }
    const bool exists = lockedElsewhere(fd, kNameByte);
    if (!exists && !create) {
        setLock(fd, F_UNLCK, kGuardByte, false);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!setLock(fd, F_RDLCK, kNameByte, false)) {
        DWORD error = errorFromErrno(errno);
        setLock(fd, F_UNLCK, kGuardByte, false);
        SetLastError(error);
        return nullptr;
    }
    auto core = std::make_shared<MutexCore>();
    core->fd = fd;
    core->key = key;
    core->handles = 1;
    // Only the creator may own it from the start; nobody else can hold the owner byte of a new name.
    if (!exists && initialOwner && setLock(fd, F_WRLCK, kOwnerByte, false)) {
        core->owner = std::this_thread::get_id();
        core->count = 1;
    }
    setLock(fd, F_UNLCK, kGuardByte, false);
    r.open.emplace(key, core);
    HANDLE h = insertHandle(std::make_shared<MutexObject>(core));
    SetLastError(exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

} // namespace
} // namespace platform

WIN32_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) try {
    if (lpName && *lpName) return platform::openNamed(lpName, true, bInitialOwner != FALSE);
    auto core = std::make_shared<platform::MutexCore>();
    if (bInitialOwner) {
        core->owner = std::this_thread::get_id();
        core->count = 1;
    }
    HANDLE h = platform::insertHandle(std::make_shared<platform::MutexObject>(core));
    SetLastError(ERROR_SUCCESS);
    return h;
}
WIN32_CATCH(nullptr)

WIN32_API HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) try {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!*lpName) { // an unnamed object cannot be opened
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return platform::openNamed(lpName, false, false);
}
WIN32_CATCH(nullptr)

WIN32_API BOOL WINAPI ReleaseMutex(HANDLE hMutex) try {
    auto mutex = platform::lookupHandleAs<platform::MutexObject>(hMutex, platform::HandleKind::Mutex);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return mutex->release();
}
WIN32_CATCH(FALSE)
