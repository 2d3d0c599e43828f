#include "platform/testing/raw_device.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

namespace platform::testing {
namespace {

frame::Deadline soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

} // namespace

RawDevice::RawDevice(const std::filesystem::path& socket, const std::string& name)
    : opened_(ERROR_DEVICE_NOT_CONNECTED) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socket.string();
    if (path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval timeout{5, 0}; // the bound of readReplyWaiting's first receive
    if (!fd_ || ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return;
    frame::Frame reply;
    int passed = -1;
    if (frame::writeFrame(fd_.get(), frame::makeOpen(name), soon()) != frame::Status::Ok ||
        frame::readReplyWaiting(fd_.get(), reply, soon(), passed) != frame::Status::Ok)
        return;
    passed_.reset(passed);
    frame::readError(reply, opened_);
}

frame::Status RawDevice::exchange(const frame::Frame& request, frame::Frame& reply) {
    frame::Status s = frame::writeFrame(fd_.get(), request, soon());
    return s == frame::Status::Ok ? frame::readFrame(fd_.get(), reply, soon()) : s;
}

RawDevice::Answer RawDevice::request(std::uint32_t code, const std::vector<std::uint8_t>& in,
                                     std::uint32_t outSize) {
    Answer a;
    frame::Frame reply;
    if (exchange(frame::makeIoctl(code, outSize, in.data(), in.size()), reply) != frame::Status::Ok ||
        !frame::readIoctlReply(reply, a.error, a.reply))
        a.error = ERROR_DEVICE_NOT_CONNECTED;
    return a;
}

} // namespace platform::testing
