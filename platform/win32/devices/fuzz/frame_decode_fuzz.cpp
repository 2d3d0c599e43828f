// Bytes from the board simulator's socket: the frame decoder, the stream reader and the payload
// readers must take anything without reading out of bounds, and whatever they accept must encode
// back to the same bytes.
#include "platform/frame.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace frame = platform::frame;

namespace {

void readPayload(const frame::Frame& f) {
    std::uint32_t code = 0, size = 0, error = 0;
    std::vector<std::uint8_t> bytes;
    std::string name;
    frame::readOpen(f, name);
    frame::readError(f, error);
    frame::readIoctl(f, code, size, bytes);
    if (frame::readIoctlReply(f, error, bytes) && frame::makeIoctlReply(error, bytes).payload != f.payload) std::abort();
    (void)frame::text(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        frame::Frame f;
        std::size_t used = 0;
        if (frame::decode(data + offset, size - offset, f, used) != frame::Status::Ok) break;
        if (used < frame::kHeaderSize || used > size - offset) std::abort();
        std::vector<std::uint8_t> again = frame::encode(f);
        if (again.size() != used || std::memcmp(again.data(), data + offset, used) != 0) std::abort();
        readPayload(f);
        offset += used;
    }

    // The same bytes through the stream reader, as the socket provider reads them.
    int fds[2];
    if (size > 100000 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::write(fds[0], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    frame::Frame f;
    for (int i = 0; i < 1000 && frame::readFrame(fds[1], f) == frame::Status::Ok; ++i) {
        if (f.payload.size() > frame::kMaxPayload) std::abort();
        readPayload(f);
    }
    ::close(fds[1]);
    return 0;
}
