// The board simulator's side of the devices: one Unix stream connection per open handle.
#include "platform/devices.h"
#include "platform/frame.h"
#include "platform/machine.h"

#include <windows.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // A simulator that stops answering must not hang the caller for ever; busy is said, not delayed.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

class SocketConnection final : public DeviceConnection {
public:
    explicit SocketConnection(int fd) : fd_(fd) {}
    ~SocketConnection() override {
        if (fd_ >= 0) ::close(fd_);
    }

    IoctlResult ioctl(DWORD code, const BYTE* in, DWORD inSize, DWORD outSize) override {
        IoctlResult result;
        // A connection that once broke stays broken: the handle is dead, a new CreateFileA reconnects.
        if (fd_ < 0) {
            result.error = ERROR_DEVICE_NOT_CONNECTED;
            return result;
        }
        if (inSize > frame::kMaxPayload - 8 || outSize > frame::kMaxPayload - 4) {
            result.error = ERROR_INVALID_PARAMETER;
            return result;
        }
        frame::Frame reply;
        std::uint32_t error = 0;
        if (frame::writeFrame(fd_, frame::makeIoctl(code, outSize, in, inSize)) != frame::Status::Ok ||
            frame::readFrame(fd_, reply) != frame::Status::Ok || !frame::readIoctlReply(reply, error, result.reply) ||
            result.reply.size() > outSize) {
            // The simulator went away or broke the protocol: end this connection.
            ::close(fd_);
            fd_ = -1;
            result.reply.clear();
            result.error = ERROR_DEVICE_NOT_CONNECTED;
            return result;
        }
        result.error = error;
        return result;
    }

private:
    int fd_;
};

class SocketDeviceProvider final : public DeviceProvider {
public:
    explicit SocketDeviceProvider(std::string socketName) : socketName_(std::move(socketName)) {}

    std::unique_ptr<DeviceConnection> open(const std::string& name, DWORD& error) override {
        int fd = connectTo(machinePath(socketName_).string());
        if (fd < 0) { // no simulator running: the device does not exist
            error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        frame::Frame reply;
        std::uint32_t status = 0;
        if (frame::writeFrame(fd, frame::makeOpen(name)) != frame::Status::Ok ||
            frame::readFrame(fd, reply) != frame::Status::Ok || reply.type != frame::Type::OpenReply ||
            !frame::readError(reply, status)) {
            ::close(fd);
            error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        if (status != ERROR_SUCCESS) {
            ::close(fd);
            error = status;
            return nullptr;
        }
        return std::make_unique<SocketConnection>(fd);
    }

private:
    std::string socketName_;
};

} // namespace

std::shared_ptr<DeviceProvider> makeSocketDeviceProvider(const std::string& socketName) {
    return std::make_shared<SocketDeviceProvider>(socketName);
}

} // namespace platform
