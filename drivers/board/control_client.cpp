#include "control_client.h"
#include "platform/json.h"

#include "platform/frame.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace board {

std::string permissionDenied(const std::filesystem::path& path) {
    // The socket, or the first folder above it that this user may see.
    struct stat st {};
    std::filesystem::path at = path;
    while (::stat(at.c_str(), &st) != 0 && at.has_relative_path())
        at = at.parent_path();
    const group* g = ::getgrgid(st.st_gid);
    std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    return "permission denied: " + path.string() + " (open to the group " + name +
           ": a member of that group may connect)";
}

std::optional<nlohmann::json> sendControl(const std::filesystem::path& socket, const nlohmann::json& command,
                                          std::string& error) {
    namespace frame = platform::frame;
    std::string path = socket.string();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return std::nullopt;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        if (err == EACCES || err == EPERM)
            error = permissionDenied(socket);
        else if (err == ENOENT || err == ECONNREFUSED)
            error = "nothing is serving " + path;
        else // a server that is there but cannot take the connection now says so, not "nothing"
            error = "cannot connect to " + path + ": " + std::strerror(err);
        return std::nullopt;
    }
    timeval timeout{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    frame::Frame reply;
    frame::Status s = frame::writeFrame(fd.get(), frame::makeText(frame::Type::Control, command.dump()));
    if (s == frame::Status::Ok) s = frame::readFrame(fd.get(), reply);
    fd.reset();
    if (s != frame::Status::Ok || reply.type != frame::Type::ControlReply) {
        error = std::string("no answer on ") + path + ": " + frame::statusText(s);
        return std::nullopt;
    }
    auto doc = platform::parseJsonOrDiscarded(frame::text(reply));
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the answer on " + path + " is not JSON";
        return std::nullopt;
    }
    return doc;
}

} // namespace board
