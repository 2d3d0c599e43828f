// The device frame protocol between the platform's socket device provider and the board simulator.
// Every frame is a 12-byte little-endian header (magic "HWSF", version, type, payload length) and a
// payload of at most kMaxPayload bytes. docs/architecture.md describes the exchange.
#pragma once

#include "platform/api.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::frame {

inline constexpr std::uint32_t kMagic = 0x46535748; // "HWSF" in memory order
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kMaxPayload = 64 * 1024;

enum class Type : std::uint16_t {
    Open = 1,         // payload: device name (no "\\.\")
    OpenReply = 2,    // payload: u32 error
    Ioctl = 3,        // payload: u32 control code, u32 reply size, request bytes
    IoctlReply = 4,   // payload: u32 error, reply bytes (at most the reply size asked for)
    Notify = 5,       // payload: UTF-8 JSON text from the platform (power requests, tones)
    NotifyReply = 6,  // payload: u32 error
    Refresh = 7,      // no payload: bring the readings page handed over with OpenReply up to date
    RefreshReply = 8, // payload: u32 error
    Control = 0x100,  // payload: UTF-8 JSON command of the simulator's own tools
    ControlReply = 0x101,
};

struct Frame {
    Type type = Type::Open;
    std::vector<std::uint8_t> payload;
};

enum class Status { Ok, NeedMore, BadMagic, BadVersion, TooLarge, Closed, IoError, TimedOut };

using Deadline = std::chrono::steady_clock::time_point;

PLATFORM_API const char* statusText(Status status);

PLATFORM_API std::vector<std::uint8_t> encode(const Frame& frame);
// Decodes one frame from the front of data; `consumed` is set when the result is Ok.
PLATFORM_API Status decode(const std::uint8_t* data, std::size_t size, Frame& out, std::size_t& consumed);

// Blocking I/O on a stream socket; retries on EINTR, never raises SIGPIPE.
PLATFORM_API Status writeFrame(int fd, const Frame& frame);
PLATFORM_API Status readFrame(int fd, Frame& out);
// The same bounded in time: TimedOut when the whole frame has not moved by the deadline (the
// stream is then out of step and must be closed). Blocking and non-blocking sockets alike.
// readFrame with a deadline is for the reply to one request: it reads what is waiting at once,
// and a peer that sent more than one frame is out of step (IoError).
PLATFORM_API Status writeFrame(int fd, const Frame& frame, Deadline deadline);
PLATFORM_API Status readFrame(int fd, Frame& out, Deadline deadline);
// The same for a blocking socket whose receive timeout (SO_RCVTIMEO) is no longer than the time
// to the deadline: the first wait is the receive itself, one system call fewer than a poll.
PLATFORM_API Status readReplyWaiting(int fd, Frame& out, Deadline deadline);
// The same, taking a descriptor the peer passed with the reply (SCM_RIGHTS): `passed` is that
// descriptor (close-on-exec, the caller's to close) or -1.
PLATFORM_API Status readReplyWaiting(int fd, Frame& out, Deadline deadline, int& passed);
// send on a Unix socket with the descriptor `passed` attached to the bytes (SCM_RIGHTS); what
// sendmsg returns. The peer gets its own copy of the descriptor with the first byte taken.
PLATFORM_API long sendWithDescriptor(int fd, const std::uint8_t* data, std::size_t size, int passed);

// Payload builders and readers. Readers return false on a payload of the wrong shape.
PLATFORM_API Frame makeOpen(const std::string& name);
PLATFORM_API bool readOpen(const Frame& f, std::string& name);
PLATFORM_API Frame makeError(Type replyType, std::uint32_t error);
PLATFORM_API bool readError(const Frame& f, std::uint32_t& error);
PLATFORM_API Frame makeIoctl(std::uint32_t code, std::uint32_t replySize, const std::uint8_t* in, std::size_t inSize);
PLATFORM_API bool readIoctl(const Frame& f, std::uint32_t& code, std::uint32_t& replySize, std::vector<std::uint8_t>& in);
PLATFORM_API Frame makeIoctlReply(std::uint32_t error, const std::vector<std::uint8_t>& reply);
PLATFORM_API bool readIoctlReply(const Frame& f, std::uint32_t& error, std::vector<std::uint8_t>& reply);
PLATFORM_API Frame makeText(Type type, const std::string& text);
PLATFORM_API std::string text(const Frame& f);

} // namespace platform::frame
