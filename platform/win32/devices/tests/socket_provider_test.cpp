// The socket device provider against a small board in the test.
#include "platform/eventlog.h"
#include "platform/readings_page.h"
#include "platform/testing/frame_server.h"
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

namespace frame = platform::frame;
using platform::testing::FrameServer;
using platform::testing::ServerReply;
using platform::testing::TempMachine;
using Bytes = std::vector<std::uint8_t>;

// Drives the Win32 device calls against a FrameServer on the device socket path and checks what
// the caller sees when the server answers, refuses, stalls, vanishes or sends broken frames. A
// TempMachine is built before the server in these tests, and the server before any handle that is
// meant to open. The handler given to the server plays the device, while open() and call() turn
// each Win32 call into plain values to compare. linkRecords() then reads the event log, to show
// that a lost link and its return are each recorded once however many calls failed.
HANDLE open(const char* name = "\\\\.\\Hwsentry") {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

struct Call {
    BOOL ok;
    DWORD error;
    DWORD returned;
    Bytes out;
};

// One DeviceIoControl with a guarded reply buffer: bytes past outSize must stay untouched.
Call call(HANDLE h, DWORD code, const Bytes& in, DWORD outSize) {
    // With outSize 4 the buffer has 20 bytes and indexes 4 to 19 are the guard. The same fill in
    // the first outSize bytes shows whether the call wrote anything there, which the malformed
    // reply cases rely on.
    Bytes buffer(outSize + 16, 0xEE);
    Call c{};
    // A preset that no test expects, so a count of 0 afterwards proves that the call itself stored
    // it, on failure too.
    c.returned = 0xBAD;
    c.ok = DeviceIoControl(h, code, const_cast<std::uint8_t*>(in.data()), static_cast<DWORD>(in.size()),
                           buffer.data(), outSize, &c.returned, nullptr);
    // Read directly after the call, before the checks and the vector work below can change the
    // thread's last error.
    c.error = GetLastError();
    for (DWORD i = outSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer at " << i;
    // Copies all outSize bytes rather than just the returned ones, so bytes the call left alone
    // still show as 0xEE.
    c.out.assign(buffer.begin(), buffer.begin() + outSize);
    return c;
}

TEST(SocketProvider, NoSimulatorMeansNoDevice) {
    TempMachine machine;
    // Clears any earlier value, so the check below can only pass on an error set by this open.
    SetLastError(0);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SocketProvider, RoundTripsRequestsAndReplies) {
    TempMachine machine;
    // Guards opened and seen, which the handler fills and the test reads. All three are declared
    // before the board, so they are destroyed after it and the handler cannot outlive them.
    std::mutex m;
    std::vector<std::string> opened;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen; // code, reply size
    FrameServer board(platform::deviceSocketPath(), [&](const frame::Frame& f) {
        std::lock_guard lock(m);
        if (f.type == frame::Type::Open) {
            std::string name;
            frame::readOpen(f, name);
            opened.push_back(name);
            return FrameServer::reply(
                frame::makeError(frame::Type::OpenReply, name == "Hwsentry" ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
        }
        std::uint32_t code = 0, size = 0;
        Bytes in;
        frame::readIoctl(f, code, size, in);
        seen.emplace_back(code, size);
        // Code 2 fails without data and code 3 fails with two bytes; any other code succeeds with
        // the input reversed.
        if (code == 2) return FrameServer::reply(frame::makeIoctlReply(ERROR_BUSY, {}));
        if (code == 3) return FrameServer::reply(frame::makeIoctlReply(ERROR_MORE_DATA, {7, 7}));
        // Reversing tells a real reply from the request merely handed back. For {1, 2, 3, 4} and a
        // reply size of 2, out becomes {4, 3, 2, 1} and is then cut to {4, 3}.
        Bytes out(in.rbegin(), in.rend());
        out.resize(std::min<std::size_t>(out.size(), size));
        return FrameServer::reply(frame::makeIoctlReply(ERROR_SUCCESS, out));
    });

    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Call ok = call(h, 1, {1, 2, 3, 4}, 4);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.returned, 4u);
    EXPECT_EQ(ok.out, (Bytes{4, 3, 2, 1}));
    Call shorter = call(h, 1, {1, 2, 3, 4}, 2);
    EXPECT_TRUE(shorter.ok);
    EXPECT_EQ(shorter.returned, 2u);
    // Empty in both directions is still a valid request: it reaches the handler, which answers
    // with success and no bytes.
    Call none = call(h, 1, {}, 0);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.returned, 0u);

    Call busy = call(h, 2, {1}, 8);
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.error, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(busy.returned, 0u);
    Call more = call(h, 3, {}, 8); // a failing call may still deliver bytes
    EXPECT_FALSE(more.ok);
    EXPECT_EQ(more.error, static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(more.returned, 2u);
    EXPECT_TRUE(call(h, 1, {9}, 1).ok) << "a device error does not end the connection";

    // The board refuses a name it does not have; each handle is its own connection.
    SetLastError(0);
    EXPECT_EQ(open("\\\\.\\scsi0:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE second = open();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(call(second, 1, {5}, 1).ok);
    // The three are h, the refused scsi0: and second: a refusal is the server's answer, so that
    // open has connected as well.
    EXPECT_EQ(board.connectionsAccepted(), 3);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(h));

    // Taken only after the last request, because the handler needs the same mutex to answer one.
    std::lock_guard lock(m);
    EXPECT_EQ(opened, (std::vector<std::string>{"Hwsentry", "scsi0:", "Hwsentry"}));
    // Stops the test before the indexing below if requests are missing. The second number of each
    // pair is the caller's outSize, 4 and then 2, which shows that it travels with the request.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1u, 4u));
    EXPECT_EQ(seen[1], std::make_pair(1u, 2u));
}

// The records the device layer wrote about its server, as "lost"/"back" words.
std::vector<std::string> linkRecords() {
    platform::EventQuery q;
    q.source = "Devices";
    std::vector<std::string> words;
    for (const auto& r : platform::readEventLog(q)) {
        EXPECT_EQ(r.strings.size(), 1u);
        const std::string& text = r.strings.at(0);
        // Keeps what stands before the first colon, so a text starting "driver lost:" gives
        // "driver lost". Without a colon, find returns npos and the whole text is kept.
        words.push_back(text.substr(0, text.find(':')));
        EXPECT_NE(text.find("\\\\.\\Hwsentry"), std::string::npos) << text;
        EXPECT_EQ(r.type, r.eventId == 1 ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE) << text;
    }
    return words;
}

using Millis = std::chrono::milliseconds;

template <class F> Millis timed(F&& f) {
    // The steady clock is not moved by changes to the system time. The cast below drops fractions,
    // so 199.9 ms counts as 199.
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - t0);
}

// A readings page holding one fresh answer, 1 2 3 to request 7; sealed against shrinking or not.
int readingsPage(bool sealed) {
    namespace page = platform::readings_page;
    // Without MFD_ALLOW_SEALING the kernel refuses any later seal, and the sealed case would
    // quietly become the unsealed one.
    int fd = ::memfd_create("test-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A new memfd is empty; growing it fills it with zeros, so fields not set below read as 0.
    if (fd < 0 || ::ftruncate(fd, page::kSize) != 0) return -1;
    void* at = ::mmap(nullptr, page::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return -1;
    auto* p = static_cast<page::Page*>(at);
    p->magic = page::kMagic;
    p->layout = page::kLayout;
    p->count = 1;
    // Both deadlines, each on its own clock, lie 60000 ahead, so the entry is still fresh when the
    // test asks for it.
    p->freshUntil = static_cast<std::uint64_t>(platform::clock().now()) + 60000;
    p->freshUntilSteady = page::steadyNow() + 60000;
    p->entries[0].code = 7;
    p->entries[0].size = 3;
    // On a little-endian machine this word lies in memory as 01 02 03 followed by zeros, and size
    // 3 ends the answer after the 03.
    p->entries[0].bytes[0] = 0x030201;
    ::munmap(at, page::kSize);
    // Has to follow ftruncate, which F_SEAL_GROW would refuse. The seals belong to the file, not
    // to this descriptor, so whoever receives it is bound by them too.
    if (sealed) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return fd;
}

// The page answers without a round trip; one the server could still cut short under the client's
// mapping (SIGBUS on the next read) is not taken, and the request goes to the server.
TEST(SocketProvider, OnlyAPageSealedAgainstShrinkingAnswersForTheServer) {
    for (bool sealed : {true, false}) {
        SCOPED_TRACE(sealed ? "sealed" : "not sealed");
        TempMachine machine;
        std::atomic<int> asked{0};
        FrameServer board(platform::deviceSocketPath(), [&](const frame::Frame& f) {
            if (f.type == frame::Type::Open) {
                ServerReply r = FrameServer::reply(frame::makeError(frame::Type::OpenReply, ERROR_SUCCESS));
                // The page goes out with the reply to the open, so the client holds it before its
                // first request.
                r.passFd = readingsPage(sealed);
                return r;
            }
            ++asked;
            // Differs from the 1 2 3 in the page, so the bytes alone tell who answered; the asked
            // counter confirms it.
            return FrameServer::reply(frame::makeIoctlReply(ERROR_SUCCESS, {9, 9, 9}));
        });
        HANDLE h = open();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        Call c = call(h, 7, {}, 3);
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.out, sealed ? (Bytes{1, 2, 3}) : (Bytes{9, 9, 9}));
        EXPECT_EQ(asked.load(), sealed ? 0 : 1);
        CloseHandle(h);
    }
}

TEST(SocketProvider, AHandleOutlivesItsSimulator) {
    TempMachine machine;
    auto board = std::make_unique<FrameServer>(platform::deviceSocketPath(), [](const frame::Frame& f) {
        // An empty reply with the flag set: the connection ends while the client is waiting for
        // its answer.
        if (f.type == frame::Type::Ioctl) return ServerReply{{}, true}; // gone without a word
        return FrameServer::echo(f);
    });
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Call dead = call(h, 1, {1, 2}, 2);
    EXPECT_FALSE(dead.ok);
    EXPECT_EQ(dead.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(dead.returned, 0u);
    board->stop();
    // Without a simulator the calls fail at once, and so does a new open.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(h, 1, {1}, 1).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    // A new open with nobody listening reports a missing file, while the handle that was already
    // open reports a lost connection.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A new simulator: the same handle works again on its next call, and so does a new one.
    FrameServer again(platform::deviceSocketPath());
    Call ok = call(h, 1, {1, 2}, 2);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.out, (Bytes{1, 2}));
    EXPECT_TRUE(call(h, 1, {3}, 1).ok);
    HANDLE fresh = open();
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(call(fresh, 1, {1}, 1).ok);
    // One connection is h reconnecting and the other is fresh. The second call on h used the
    // connection its first call had made.
    EXPECT_EQ(again.connectionsAccepted(), 2);
    EXPECT_TRUE(CloseHandle(fresh));
    EXPECT_TRUE(CloseHandle(h));
    // Four failed calls and a failed open still leave one record for the loss, and the calls after
    // the return leave one for that.
    EXPECT_EQ(linkRecords(), (std::vector<std::string>{"driver lost", "driver back"}));
}

TEST(SocketProvider, AStalledSimulatorCostsOneDeadlineThenCallsFailAtOnceUntilItAnswers) {
    TempMachine machine;
    FrameServer board(platform::deviceSocketPath());
    HANDLE h = open();
    // A second handle, opened before the stall, shows that the failure is remembered for the
    // process and not just for the handle that waited.
    HANDLE other = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(call(h, 1, {1}, 1).ok);

    board.pause(true);
    Call first{};
    Millis waited = timed([&] { first = call(h, 1, {1}, 1); });
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // The lower bound shows that the call really waited for an answer; the upper one shows that
    // the wait is bounded.
    EXPECT_GE(waited, Millis(200));
    EXPECT_LT(waited, Millis(2000));
    // Every handle and every open of the process now fails without waiting again.
    Millis rest = timed([&] {
        // Forty calls and one open share the 200 ms allowed below. The first call waited at least
        // that long, so a single further wait would break the limit.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(call(h, 1, {1}, 1).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
            EXPECT_EQ(call(other, 1, {1}, 1).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
        }
        EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    });
    EXPECT_LT(rest, Millis(200)) << "calls waited for a server known to stall";

    board.pause(false);
    bool back = false;
    // The first calls may still fail at once after the server resumes, so this retries up to 100
    // times, 10 ms apart, for about a second.
    for (int i = 0; i < 100 && !back; ++i) {
        back = call(h, 1, {4}, 1).ok;
        if (!back) std::this_thread::sleep_for(Millis(10));
    }
    EXPECT_TRUE(back);
    EXPECT_TRUE(call(other, 1, {5}, 1).ok) << "a handle idle through the stall keeps its connection";
    EXPECT_TRUE(CloseHandle(other));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(linkRecords(), (std::vector<std::string>{"driver lost", "driver back"}));
}

TEST(SocketProvider, ADeviceNeverReachedIsNotReportedLost) {
    TempMachine machine;
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    FrameServer board(platform::deviceSocketPath());
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // Neither the failed open nor the first successful one is recorded: a link must have worked
    // before it can be lost or come back.
    EXPECT_TRUE(linkRecords().empty());
}

// One way to break a reply. The function gets the reply size the request asked for and returns the
// raw bytes to send, header included.
struct BadReply {
    const char* what;
    std::function<Bytes(std::uint32_t replySize)> bytes;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its output; otherwise
// it would dump the bytes of the struct.
void PrintTo(const BadReply& c, std::ostream* os) { *os << c.what; }

// Writes a 12-byte header and the payload without checking either, so the length can disagree with
// what follows. Numbers go out lowest byte first: 0x12345678 becomes 78 56 34 12.
Bytes withHeader(std::uint32_t magic, std::uint16_t version, std::uint16_t type, std::uint32_t length,
                 const Bytes& payload) {
    Bytes b;
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(magic, 4);
    put(version, 2);
    put(type, 2);
    put(length, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

class MalformedReply : public ::testing::TestWithParam<BadReply> {};

TEST_P(MalformedReply, EndsTheConnectionWithAnErrorAndNeverOverflows) {
    TempMachine machine;
    FrameServer board(platform::deviceSocketPath(), [](const frame::Frame& f) {
        // The open has to succeed, so that the broken bytes meet a waiting DeviceIoControl and not
        // CreateFileA.
        if (f.type == frame::Type::Open) return FrameServer::echo(f);
        std::uint32_t code = 0, size = 0;
        Bytes in;
        frame::readIoctl(f, code, size, in);
        // Ending the connection after the bytes makes a reply that is too short fail on the closed
        // stream instead of on the deadline.
        return ServerReply{GetParam().bytes(size), true};
    });
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Call c = call(h, 1, {1, 2, 3, 4}, 4);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(c.returned, 0u);
    EXPECT_EQ(c.out, Bytes(4, 0xEE)) << "nothing of a broken reply reaches the caller";
    EXPECT_EQ(call(h, 1, {1}, 1).error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(CloseHandle(h));
}

constexpr std::uint32_t kMagic = frame::kMagic;

// The hand-made headers each spoil one thing: the short payload announces 8 bytes and sends 5, and
// the missing error code sends 2 bytes where 4 are needed. The last two cases are well-formed
// frames that are merely too large for the caller's 4-byte buffer. Tests are named by index
// because GoogleTest does not accept spaces in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedReply,
    ::testing::Values(
        BadReply{"short header", [](std::uint32_t) { return Bytes{'H', 'W', 'S'}; }},
        BadReply{"payload cut short",
                 [](std::uint32_t) { return withHeader(kMagic, 1, 4, 8, {0, 0, 0, 0, 1}); }},
        BadReply{"oversized length", [](std::uint32_t) { return withHeader(kMagic, 1, 4, frame::kMaxPayload + 1, {}); }},
        BadReply{"wrong version", [](std::uint32_t) { return withHeader(kMagic, 2, 4, 4, {0, 0, 0, 0}); }},
        BadReply{"wrong magic", [](std::uint32_t) { return withHeader(0x12345678, 1, 4, 4, {0, 0, 0, 0}); }},
        BadReply{"reply of another type", [](std::uint32_t) { return withHeader(kMagic, 1, 2, 4, {0, 0, 0, 0}); }},
        BadReply{"reply without an error code", [](std::uint32_t) { return withHeader(kMagic, 1, 4, 2, {0, 0}); }},
        BadReply{"reply larger than the reply size",
                 [](std::uint32_t size) { return frame::encode(frame::makeIoctlReply(0, Bytes(size + 1, 0x41))); }},
        BadReply{"largest frame, far larger than asked",
                 [](std::uint32_t) {
                     // The error code takes 4 bytes of the payload, so this fills the frame to
                     // exactly kMaxPayload.
                     return frame::encode(frame::makeIoctlReply(0, Bytes(frame::kMaxPayload - 4, 0x41)));
                 }}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return "case" + std::to_string(info.index); });

TEST(SocketProvider, RequestsBeyondTheFrameLimitAreRefusedBeforeSending) {
    TempMachine machine;
    FrameServer board(platform::deviceSocketPath());
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The input alone fills the limit, and the code and reply size sent with it push the request
    // over.
    Bytes huge(frame::kMaxPayload, 0);
    Call c = call(h, 1, huge, 4);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(call(h, 1, {1}, 1).ok) << "the connection is still good";
    EXPECT_TRUE(CloseHandle(h));
}

TEST(SocketProvider, MachineRoutingCanTakeADeviceAway) {
    TempMachine machine("device.* = hwsim\ndevice.scsi* = none\n");
    FrameServer board(platform::deviceSocketPath());
    HANDLE h = open();
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(open("\\\\.\\scsi0:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Only the first open connected. The scsi0: name was turned away by the machine's settings
    // without asking the server, unlike a refusal by the board, which costs a connection.
    EXPECT_EQ(board.connectionsAccepted(), 1);
}

} // namespace
