#include "journal.h"
#include "platform/json.h"

#include "platform/frame.h"
#include "platform/machine.h"
#include "platform/unique_fd.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::detail {

std::string dumpJson(const nlohmann::json& value) {
    // Program names and texts come from outside: never let a stray byte make the dump throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Moves a journal past its limit to "<name>.1", replacing the one before. Several processes may
// append at once: the lock and the inode check let only the first of them that sees the full file
// move it, so a fresh journal is never moved over the older one.
void rotateIfFull(int fd, const std::string& path) {
    unsigned long limit = machineNumber("journal.max_size", kDefaultJournalLimit);
    if (limit == 0) return;
    struct stat mine {};
    if (::fstat(fd, &mine) != 0 || static_cast<unsigned long long>(mine.st_size) < limit) return;
    if (::flock(fd, LOCK_EX) != 0) return;
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == mine.st_ino && now.st_dev == mine.st_dev &&
        ::rename(path.c_str(), (path + ".1").c_str()) != 0)
        reportMachineError("machine: cannot rotate " + path + ": " + std::strerror(errno));
    ::flock(fd, LOCK_UN);
}

} // namespace

bool appendJournal(const std::string& fileName, const nlohmann::json& entry) {
    std::string path = machinePath(fileName).string();
    std::string line = dumpJson(entry) + "\n";
    // Never through a link another user put in a shared machine's folder.
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        reportMachineError("machine: cannot write " + path + ": " + std::strerror(errno));
        return false;
    }
    protectMachineFile(fd.get()); // the machine's mode and group, whatever the umask took
    ssize_t n;
    do {
        n = ::write(fd.get(), line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(line.size())) rotateIfFull(fd.get(), path);
    fd.reset();
    if (n != static_cast<ssize_t>(line.size())) {
        reportMachineError("machine: cannot write " + path);
        return false;
    }
    return true;
}

std::vector<nlohmann::json> readJournal(const std::string& fileName) {
    std::vector<nlohmann::json> entries;
    std::string path = machinePath(fileName).string();
    for (const std::string& file : {path + ".1", path}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            auto entry = parseJsonOrDiscarded(line);
            if (entry.is_object()) entries.push_back(std::move(entry));
        }
    }
    return entries;
}

DWORD notifySimulator(const nlohmann::json& request) {
    std::string path = deviceSocketPath().string();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return ERROR_SUCCESS;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return ERROR_SUCCESS;
    DWORD result = ERROR_SUCCESS;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // A simulator that hangs must not hold a shutdown or a beep for long: the devices' deadline.
        timeval timeout{0, 250'000};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        frame::Frame reply;
        std::uint32_t error = 0;
        if (frame::writeFrame(fd.get(), frame::makeText(frame::Type::Notify, dumpJson(request))) ==
                frame::Status::Ok &&
            frame::readFrame(fd.get(), reply) == frame::Status::Ok &&
            reply.type == frame::Type::NotifyReply && frame::readError(reply, error))
            result = error;
        // No or a malformed answer: a simulator without Notify support, so the journal alone counts.
    }
    return result;
}

} // namespace platform::detail
