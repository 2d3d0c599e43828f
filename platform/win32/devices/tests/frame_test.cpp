/*
 * Checks the frame codec on plain byte arrays and over a socket pair. The byte-level tests hand
 * data straight to encode, decode and the payload readers, using header() to build headers with
 * one field set wrong. The stream tests write whole frames, bad headers or cut frames into one end
 * of the pair and read the other, to see how a cut, a close or a deadline turns into a Status. The
 * tests share no state, so they can run in any order.
 */
#include "platform/frame.h"

#include <gtest/gtest.h>

#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace frame = platform::frame;
using Bytes = std::vector<std::uint8_t>;

TEST(Frame, HeaderIsLittleEndianMagicVersionTypeLength) {
    Bytes bytes = frame::encode(frame::makeIoctl(0x9C402410, 8, Bytes{1, 2, 3}.data(), 3));
    // The length field counts the payload only: 4 bytes of code, 4 of reply size and 3 of request
    // make 11, so the whole frame is 12 + 11 = 23 bytes.
    Bytes expected = {'H', 'W', 'S', 'F', 1, 0, 3, 0, 11, 0, 0, 0,  // header
                      0x10, 0x24, 0x40, 0x9C, 8, 0, 0, 0, 1, 2, 3}; // code, reply size, request
    EXPECT_EQ(bytes, expected);

    frame::Frame out;
    std::size_t used = 0;
    ASSERT_EQ(frame::decode(bytes.data(), bytes.size(), out, used), frame::Status::Ok);
    EXPECT_EQ(used, bytes.size());
    std::uint32_t code = 0, replySize = 0;
    Bytes in;
    ASSERT_TRUE(frame::readIoctl(out, code, replySize, in));
    EXPECT_EQ(code, 0x9C402410u);
    EXPECT_EQ(replySize, 8u);
    EXPECT_EQ(in, (Bytes{1, 2, 3}));
}

struct DecodeCase {
    const char* what;
    Bytes bytes;
    frame::Status status;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside DecodeCase.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, RejectsWhatIsNotAWholeFrame) {
    frame::Frame out;
    // No case is longer than 13 bytes, so 12345 can only survive if decode leaves used alone.
    std::size_t used = 12345;
    EXPECT_EQ(frame::decode(GetParam().bytes.data(), GetParam().bytes.size(), out, used), GetParam().status);
    EXPECT_EQ(used, 12345u) << "consumed is only set for a whole frame";
}

// Builds just the 12 header bytes, with the type fixed at 4 and each number low byte first: length
// 0x01020304 ends the header in 04 03 02 01. A payload has to be appended by the caller.
Bytes header(std::uint32_t length, std::uint16_t version = 1, char m0 = 'H') {
    return {static_cast<std::uint8_t>(m0), 'W', 'S', 'F', static_cast<std::uint8_t>(version),
            static_cast<std::uint8_t>(version >> 8), 4, 0, static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 24)};
}

// The two TooLarge cases carry no payload, yet must not answer NeedMore: the length is judged from
// the header alone. 0xFFFFFFFF also catches 32-bit wraparound, since adding the 12 header bytes
// would give 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(DecodeCase{"empty", {}, frame::Status::NeedMore},
                      DecodeCase{"short header", {'H', 'W', 'S', 'F', 1, 0}, frame::Status::NeedMore},
                      DecodeCase{"payload cut short", [] { Bytes b = header(4); b.push_back(0); return b; }(),
                                 frame::Status::NeedMore},
                      DecodeCase{"wrong magic", header(0, 1, 'X'), frame::Status::BadMagic},
                      DecodeCase{"version 0", header(0, 0), frame::Status::BadVersion},
                      DecodeCase{"version 2", header(0, 2), frame::Status::BadVersion},
                      DecodeCase{"one byte over the limit", header(frame::kMaxPayload + 1), frame::Status::TooLarge},
                      DecodeCase{"length near 4 GiB", header(0xFFFFFFFFu), frame::Status::TooLarge}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return "case" + std::to_string(info.index); });

TEST(Frame, PayloadReadersRefuseTheWrongShape) {
    std::uint32_t error = 0, code = 0, size = 0;
    Bytes bytes;
    std::string name;
    // An error payload must be exactly 4 bytes, so one byte less and one byte more both fail.
    EXPECT_FALSE(frame::readError(frame::Frame{frame::Type::OpenReply, {1, 2, 3}}, error));
    EXPECT_FALSE(frame::readError(frame::Frame{frame::Type::OpenReply, {1, 2, 3, 4, 5}}, error));
    EXPECT_FALSE(frame::readIoctl(frame::Frame{frame::Type::Ioctl, {1, 2, 3, 4, 5, 6, 7}}, code, size, bytes));
    // This payload is long enough for an ioctl request (4 + 8 bytes), so only the frame type can
    // cause the refusal.
    EXPECT_FALSE(frame::readIoctl(frame::makeIoctlReply(0, Bytes(8)), code, size, bytes));
    EXPECT_FALSE(frame::readIoctlReply(frame::Frame{frame::Type::IoctlReply, {0, 0, 0}}, error, bytes));
    EXPECT_FALSE(frame::readOpen(frame::makeOpen(""), name));
    // The explicit length keeps the zero byte in the name; without it the string would end at "a".
    EXPECT_FALSE(frame::readOpen(frame::makeOpen(std::string("a\0b", 3)), name));
    EXPECT_FALSE(frame::readOpen(frame::makeOpen(std::string(257, 'n')), name));
    ASSERT_TRUE(frame::readOpen(frame::makeOpen("Hwsentry"), name));
    EXPECT_EQ(name, "Hwsentry");
}

TEST(Frame, StreamReadStopsAtTheFirstBadFrame) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(frame::writeFrame(fds[0], frame::makeError(frame::Type::OpenReply, 0)), frame::Status::Ok);
    Bytes bad = header(frame::kMaxPayload + 1);
    ASSERT_EQ(write(fds[0], bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    Bytes cut = header(10);
    // Leaves 3 of the 10 promised payload bytes, 15 bytes in all.
    cut.resize(cut.size() + 3);
    frame::Frame f;
    EXPECT_EQ(frame::readFrame(fds[1], f), frame::Status::Ok);
    EXPECT_EQ(f.type, frame::Type::OpenReply);
    // Takes just the bad header off the stream, so the cut frame written next is read from its own
    // first byte.
    EXPECT_EQ(frame::readFrame(fds[1], f), frame::Status::TooLarge);
    ASSERT_EQ(write(fds[0], cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
    // The end of the stream means two things: inside a frame it is IoError, between frames it is
    // Closed. The two reads below meet one after the other.
    close(fds[0]);
    EXPECT_EQ(frame::readFrame(fds[1], f), frame::Status::IoError) << "a frame cut by the peer's end";
    EXPECT_EQ(frame::readFrame(fds[1], f), frame::Status::Closed);
    close(fds[1]);
}

TEST(Frame, AReadWithADeadlineEndsOnTimeWithoutAWholeFrame) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); // a blocking socket: the deadline still holds
    auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(30); };
    frame::Frame f;
    EXPECT_EQ(frame::readFrame(fds[1], f, soon()), frame::Status::TimedOut) << "nothing sent";
    ASSERT_EQ(frame::writeFrame(fds[0], frame::makeOpen("Hwsentry"), soon()), frame::Status::Ok);
    EXPECT_EQ(frame::readFrame(fds[1], f, soon()), frame::Status::Ok);
    EXPECT_EQ(f.type, frame::Type::Open);
    Bytes whole = frame::encode(frame::makeIoctlReply(0, {1, 2, 3}));
    // 14 bytes are the 12-byte header and 2 of the 7 payload bytes.
    ASSERT_EQ(write(fds[0], whole.data(), 14), 14);
    EXPECT_EQ(frame::readFrame(fds[1], f, soon()), frame::Status::TimedOut) << "half a frame";
    close(fds[0]);
    // The timed-out read already consumed the half frame, so this one finds an empty, ended stream
    // and reports Closed, not IoError.
    EXPECT_EQ(frame::readFrame(fds[1], f, soon()), frame::Status::Closed);
    close(fds[1]);
}

} // namespace
