/*
 * Turns device frames into bytes and back, and moves them over a stream socket under an optional
 * deadline. A frame is a 12-byte little-endian header (magic at 0, version at 4, type at 6,
 * payload length at 8) followed by the payload. Readers check magic, version and length before
 * they size a payload from it, so a peer cannot ask for more than kMaxPayload. With a deadline,
 * I/O is mostly non-blocking with poll in between; without one, the socket's own blocking applies.
 * The make and read helpers near the end lay out payloads and do no I/O.
 */
#include "platform/frame.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::frame {
namespace {

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened before shifting, because a top byte of 0x80 or more shifted by 24 as an
// int would reach the sign bit.
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A marker compared for equality: it selects blocking calls instead of MSG_DONTWAIT with poll.
constexpr Deadline kNoDeadline = Deadline::max();

// Waits until fd is ready for `events` or the deadline passes; false on the deadline.
bool waitReady(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounded up, so 0.3 ms left still polls for 1 ms instead of being taken as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int. A longer wait takes several turns: 150 s left
        // polls for 60, 60 and then about 30 s.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (n > 0) return true; // ready, or an error the next call reports
        // After a signal the loop works out the remaining time afresh, so interruptions do not
        // extend the deadline. Other poll failures count as ready and surface in the caller's next
        // socket call.
        if (n < 0 && errno != EINTR) return true;
    }
}

// Without a deadline the socket's own blocking (and its timeouts) apply, as callers set them.
Status readExact(int fd, std::uint8_t* buf, std::size_t size, bool first, Deadline deadline) {
    const int flags = deadline == kNoDeadline ? 0 : MSG_DONTWAIT;
    // A reply is seldom there the moment its request has gone: wait first rather than ask twice.
    if (flags && first && !waitReady(fd, POLLIN, deadline)) return Status::TimedOut;
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, buf + got, size - got, flags);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // An end of stream is an orderly close only before the first byte of a frame; later it
            // has cut a frame short.
            return (first && got == 0) ? Status::Closed : Status::IoError;
        } else if (flags && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLIN, deadline)) return Status::TimedOut;
        } else if (errno != EINTR) {
            // Without a deadline, EAGAIN also ends here, so an expired receive timeout on the
            // socket is reported as IoError.
            return Status::IoError;
        }
    }
    return Status::Ok;
}

// recv, also taking a descriptor passed with the bytes when `passed` is given (one at most: any
// more are closed, as is one beyond the first).
ssize_t receive(int fd, std::uint8_t* buf, std::size_t size, int flags, int* passed) {
    if (!passed) return ::recv(fd, buf, size, flags);
    iovec io{buf, size};
    // Room for several descriptors, although one is kept, so that extras arrive here and can be
    // closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Close-on-exec is set as the descriptor arrives, leaving no moment in which a fork and exec
    // elsewhere could inherit it.
    ssize_t n = ::recvmsg(fd, &msg, flags | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the control header too: one descriptor gives CMSG_LEN(0) + 4, so 4 / 4 =
        // 1.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            // The caller must start *passed at -1. It carries over between the receives of one
            // reply, so a descriptor in a later piece does not replace the first.
            if (*passed < 0)
                *passed = got;
            else
                ::close(got);
        }
    }
    return n;
}

// The frame a peer sent in answer to one request: it sends nothing more until asked again, so
// what is waiting is read in one call, header and payload together, rather than in two. With
// `receiveWaits` the first receive itself waits, bounded by the socket's own receive timeout.
Status readReply(int fd, Frame& out, Deadline deadline, bool receiveWaits, int* passed = nullptr) {
    constexpr std::size_t kAhead = 1024; // a device's replies are a few dozen bytes
    std::uint8_t buffer[kHeaderSize + kAhead];
    if (!receiveWaits && !waitReady(fd, POLLIN, deadline)) return Status::TimedOut;
    std::size_t got = 0;
    while (got < kHeaderSize) {
        ssize_t n = receive(fd, buffer + got, sizeof buffer - got, receiveWaits ? 0 : MSG_DONTWAIT, passed);
        // Just the first receive may block; later ones use MSG_DONTWAIT, so the deadline governs
        // the rest of the header.
        receiveWaits = false;
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return got == 0 ? Status::Closed : Status::IoError;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A waiting first receive whose socket timeout expired lands here as well, and becomes
            // TimedOut if the deadline has passed.
            if (!waitReady(fd, POLLIN, deadline)) return Status::TimedOut;
        } else if (errno != EINTR) {
            return Status::IoError;
        }
    }
    if (getU32(buffer) != kMagic) return Status::BadMagic;
    if (getU16(buffer + 4) != kVersion) return Status::BadVersion;
    std::uint32_t length = getU32(buffer + 8);
    if (length > kMaxPayload) return Status::TooLarge;
    // With a length of 4 and 20 bytes read, 8 follow the 12-byte header. The surplus cannot be
    // handed to a later call, so the exchange fails.
    if (got - kHeaderSize > length) return Status::IoError; // more than one frame: out of step
    out.type = static_cast<Type>(getU16(buffer + 6));
    out.payload.assign(buffer + kHeaderSize, buffer + got);
    // Grows the payload to its full length, keeping the bytes already read. Of a 2000-byte payload
    // at most 1024 are in the buffer, and readExact fetches the other 976 or more.
    out.payload.resize(length);
    std::size_t have = got - kHeaderSize;
    if (have == length) return Status::Ok;
    // The frame has begun, so `first` is false and an end of stream here is IoError, not Closed.
    return readExact(fd, out.payload.data() + have, length - have, false, deadline);
}

Status writeAll(int fd, const std::vector<std::uint8_t>& bytes, Deadline deadline) {
    const int flags = MSG_NOSIGNAL | (deadline == kNoDeadline ? 0 : MSG_DONTWAIT);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, flags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (flags & MSG_DONTWAIT) && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer's buffer is full; bytes already sent stay counted, and sending resumes from
            // there.
            if (!waitReady(fd, POLLOUT, deadline)) return Status::TimedOut;
        } else {
            return Status::IoError;
        }
    }
    return Status::Ok;
}

} // namespace

const char* statusText(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::NeedMore: return "incomplete frame";
    case Status::BadMagic: return "not a device frame";
    case Status::BadVersion: return "unsupported frame version";
    case Status::TooLarge: return "frame too large";
    case Status::Closed: return "connection closed";
    case Status::IoError: return "connection failed";
    case Status::TimedOut: return "no answer in time";
    }
    return "unknown";
}

// The payload size is not checked against kMaxPayload here; writeFrame does that before calling.
std::vector<std::uint8_t> encode(const Frame& frame) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + frame.payload.size());
    putU32(out, kMagic);
    putU16(out, kVersion);
    putU16(out, static_cast<std::uint16_t>(frame.type));
    putU32(out, static_cast<std::uint32_t>(frame.payload.size()));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

// Sets `out` and `consumed` on Ok alone. A bad header is reported as soon as it is complete,
// without waiting for its payload, while NeedMore asks for the same bytes again with more behind
// them.
Status decode(const std::uint8_t* data, std::size_t size, Frame& out, std::size_t& consumed) {
    if (size < kHeaderSize) return Status::NeedMore;
    if (getU32(data) != kMagic) return Status::BadMagic;
    if (getU16(data + 4) != kVersion) return Status::BadVersion;
    std::uint32_t length = getU32(data + 8);
    if (length > kMaxPayload) return Status::TooLarge;
    // Subtracting cannot wrap, since size is at least kHeaderSize by now.
    if (size - kHeaderSize < length) return Status::NeedMore;
    out.type = static_cast<Type>(getU16(data + 6));
    out.payload.assign(data + kHeaderSize, data + kHeaderSize + length);
    consumed = kHeaderSize + length;
    return Status::Ok;
}

Status writeFrame(int fd, const Frame& frame, Deadline deadline) {
    if (frame.payload.size() > kMaxPayload) return Status::TooLarge;
    return writeAll(fd, encode(frame), deadline);
}

Status readFrame(int fd, Frame& out, Deadline deadline) {
    // This path suits request and reply, where nothing follows the frame. The path below reads
    // exactly one frame's bytes, so frames sent back to back stay in the socket for the next call.
    if (deadline != kNoDeadline) return readReply(fd, out, deadline, false);
    std::uint8_t header[kHeaderSize];
    if (Status s = readExact(fd, header, kHeaderSize, true, deadline); s != Status::Ok) return s;
    if (getU32(header) != kMagic) return Status::BadMagic;
    if (getU16(header + 4) != kVersion) return Status::BadVersion;
    std::uint32_t length = getU32(header + 8);
    if (length > kMaxPayload) return Status::TooLarge;
    out.type = static_cast<Type>(getU16(header + 6));
    out.payload.resize(length);
    if (length == 0) return Status::Ok;
    return readExact(fd, out.payload.data(), length, false, deadline);
}

// The socket should be blocking with a receive timeout set, as startConnect leaves it: the first
// receive does not look at the deadline.
Status readReplyWaiting(int fd, Frame& out, Deadline deadline) { return readReply(fd, out, deadline, true); }

Status readReplyWaiting(int fd, Frame& out, Deadline deadline, int& passed) {
    passed = -1;
    Status s = readReply(fd, out, deadline, true, &passed);
    // The caller owns a descriptor on Ok alone; -1 with Ok means that none came.
    if (s != Status::Ok && passed >= 0) {
        ::close(passed);
        passed = -1;
    }
    return s;
}

Status writeFrame(int fd, const Frame& frame) { return writeFrame(fd, frame, kNoDeadline); }
Status readFrame(int fd, Frame& out) { return readFrame(fd, out, kNoDeadline); }

Frame makeOpen(const std::string& name) { return makeText(Type::Open, name); }

// Takes names of 1 to 256 bytes. An embedded zero byte is refused, as it would cut the name short
// wherever it is used as a C string; `name` has been overwritten by then.
bool readOpen(const Frame& f, std::string& name) {
    if (f.type != Type::Open || f.payload.empty() || f.payload.size() > 256) return false;
    name.assign(f.payload.begin(), f.payload.end());
    return name.find('\0') == std::string::npos;
}

Frame makeError(Type replyType, std::uint32_t error) {
    Frame f{replyType, {}};
    putU32(f.payload, error);
    return f;
}

// The frame's type is not looked at, so callers compare it first, as openDevice does with
// OpenReply.
bool readError(const Frame& f, std::uint32_t& error) {
    if (f.payload.size() != 4) return false;
    error = getU32(f.payload.data());
    return true;
}

// Payload: code, then the caller's output buffer size, then the input bytes. `in` may be null when
// inSize is 0.
Frame makeIoctl(std::uint32_t code, std::uint32_t replySize, const std::uint8_t* in, std::size_t inSize) {
    Frame f{Type::Ioctl, {}};
    f.payload.reserve(8 + inSize);
    putU32(f.payload, code);
    putU32(f.payload, replySize);
    if (inSize) f.payload.insert(f.payload.end(), in, in + inSize);
    return f;
}

// Exactly 8 payload bytes is a valid request with empty input.
bool readIoctl(const Frame& f, std::uint32_t& code, std::uint32_t& replySize, std::vector<std::uint8_t>& in) {
    if (f.type != Type::Ioctl || f.payload.size() < 8) return false;
    code = getU32(f.payload.data());
    replySize = getU32(f.payload.data() + 4);
    in.assign(f.payload.begin() + 8, f.payload.end());
    return true;
}

Frame makeIoctlReply(std::uint32_t error, const std::vector<std::uint8_t>& reply) {
    Frame f{Type::IoctlReply, {}};
    f.payload.reserve(4 + reply.size());
    putU32(f.payload, error);
    f.payload.insert(f.payload.end(), reply.begin(), reply.end());
    return f;
}

// The reply's length is not held against the size asked for; SocketConnection::ioctl does that
// itself.
bool readIoctlReply(const Frame& f, std::uint32_t& error, std::vector<std::uint8_t>& reply) {
    if (f.type != Type::IoctlReply || f.payload.size() < 4) return false;
    error = getU32(f.payload.data());
    reply.assign(f.payload.begin() + 4, f.payload.end());
    return true;
}

Frame makeText(Type type, const std::string& text) { return Frame{type, {text.begin(), text.end()}}; }

std::string text(const Frame& f) { return {f.payload.begin(), f.payload.end()}; }

// Makes a single sendmsg and returns its result, so a caller must handle -1 and a short count. The
// receiver gets its own duplicate; `passed` stays open here and remains the caller's to close.
long sendWithDescriptor(int fd, const std::uint8_t* data, std::size_t size, int passed) {
    iovec io{const_cast<std::uint8_t*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // The buffer length includes the trailing padding (CMSG_SPACE), whereas cmsg_len below leaves
    // it out (CMSG_LEN).
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    return ::sendmsg(fd, &msg, MSG_NOSIGNAL);
}

} // namespace platform::frame
