// /probe: which targets it takes, how many datagrams it sends, and whose answers it believes, with
// fake boxes on loopback addresses.
#include "exporter.h"
#include "probe.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

using namespace hwexporter;
using namespace hwexporter::testing;

TEST(ProbeTarget, OnlyHostNamesAndDottedQuads) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1:8001", true},   {"box-7.site.example:1", true},
        {"10.0.0.1:65535", true},   {"localhost:80", true},
        {"127.0.0.1", false},       {":8001", false},
        {"127.0.0.1:", false},      {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false}, {"127.0.0.1:80x", false},
        {"a b:80", false},          {"host/x:80", false},
        {"[::1]:80", false},        {"2130706509:80", false},
        {"0x7f00004d:80", false},   {"0x7f.0.0.1:80", false},
        {"127.1:80", false},        {"0177.0.0.1:80", false},
        {"127.0.0.01:80", false},   {"127.0.0.256:80", false},
        {"127.0.0.1.:80", false},   {"-box:80", false},
        {"box..site:80", false},    {"1.2.3:80", false},
        {"127.0.0.1:+80", false},   {"127.0.0.1:-1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseTarget(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(parseTarget("box:8001")->port, 8001);
}

// The address in network byte order, as allows() and probe() get it; callers pass well-formed
// dotted quads.
in_addr address(const char* dotted) {
    in_addr a{};
    inet_aton(dotted, &a);
    return a;
}

TEST(ProbeTargetFilter, LoopbackUnlessTheSiteSaysOtherwise) {
    TargetFilter loopback;
    EXPECT_TRUE(loopback.allows("127.0.0.1", address("127.0.0.1")));
    EXPECT_TRUE(loopback.allows("localhost", address("127.0.0.1")));
    EXPECT_TRUE(loopback.allows("x", address("127.255.0.9")));
    EXPECT_FALSE(loopback.allows("10.0.0.1", address("10.0.0.1")));
    EXPECT_FALSE(loopback.allows("169.254.169.254", address("169.254.169.254")));

    TargetFilter site;
    std::string error;
    ASSERT_TRUE(site.set({"10.1.0.0/16", "192.168.7.9", "Box-1.Site"}, error)) << error;
    EXPECT_TRUE(site.allows("10.1.200.3", address("10.1.200.3")));
    EXPECT_FALSE(site.allows("10.2.0.1", address("10.2.0.1")));
    EXPECT_TRUE(site.allows("192.168.7.9", address("192.168.7.9")));
    EXPECT_FALSE(site.allows("192.168.7.10", address("192.168.7.10")));
    EXPECT_TRUE(site.allows("box-1.site", address("172.16.0.5"))) << "a name is allowed by its name";
    EXPECT_FALSE(site.allows("127.0.0.1", address("127.0.0.1"))) << "a list replaces the loopback default";

    // An IPv4 prefix has at most 32 bits, and a prefix length makes sense on a dotted quad but not
    // on a name. The message has to quote the entry, so that a user with a long list finds the bad
    // one.
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "0x0a.0.0.0/8", "box/8", "a b", ""}) {
        TargetFilter f;
        EXPECT_FALSE(f.set({bad}, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

// A header of 3 s leaves 2500 ms, half a second less than the scraper waits; 0.2 s is shorter than
// that margin and still gives 100 ms. From 10 s up the configured 5000 ms is the cap. Zero,
// negative, infinite and NaN headers give the full timeout; converting such a double to an integer
// unchecked would be undefined for NaN, infinity and 1e300.
TEST(ProbeBudget, ScrapeTimeoutHeaderOfAnyValue) {
    const auto timeout = std::chrono::milliseconds(5000);
    struct Case {
        double header;
        long long ms;
    } cases[] = {
        {0, 5000},
        {3, 2500},
        {0.2, 100},
        {10, 5000},
        {1e300, 5000},
        {-1, 5000},
        {std::numeric_limits<double>::infinity(), 5000},
        {-std::numeric_limits<double>::infinity(), 5000},
        {std::numeric_limits<double>::quiet_NaN(), 5000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probeBudget(timeout, c.header).count(), c.ms) << c.header;
}

// A UDP socket on a loopback address that counts what it receives and, when asked, answers every
// read (from itself or from another socket, the forger) with all words 0x1234: 4.66 V everywhere.
class FakeBox {
public:
    // The box is bound before the forger because bound() keeps the port of the first socket. The
    // thread starts last, when both descriptors are set, since serve() reads them without a lock.
    FakeBox(const char* address, const char* answerFrom) {
        box_ = bound(address);
        if (answerFrom) forger_ = bound(answerFrom);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread has to end before the sockets close, as serve() still polls and sends on them. It
    // notices stop_ within one 20 ms poll.
    ~FakeBox() {
        stop_ = true;
        thread_.join();
        ::close(box_);
        if (forger_ >= 0) ::close(forger_);
    }
    int port() const { return port_; }
    int received() const { return received_; }
    // Returns a copy taken under the lock, because serve() may still be appending.
    std::vector<double> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

private:
    // The port is left 0, so the kernel picks a free one and getsockname() tells which. Failures
    // are reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    int bound(const char* address) {
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_aton(address, &a.sin_addr);
        EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        // The second call, for the forger, must not overwrite the port the probe is sent to.
        if (port_ == 0) port_ = ntohs(a.sin_port);
        return s;
    }
    void serve() {
        auto start = std::chrono::steady_clock::now();
        while (!stop_) {
            pollfd p{box_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            std::uint8_t req[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(box_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // The word count sits in bytes 46 and 47, so a shorter datagram cannot be answered; it
            // is not counted either.
            if (n < 48) continue;
            // Counted and timed before the answer goes out, so a test whose probe was answered
            // already sees the datagram here.
            ++received_;
            {
                std::lock_guard lock(mutex_);
                times_.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            // Little-endian word count: bytes 0x10 0x00 ask for 16 words, which makes a reply of
            // 48 + 2 * 16 = 80 bytes.
            unsigned count = req[46] | req[47] << 8;
            std::vector<std::uint8_t> reply(48 + 2 * count, 0);
            auto be32 = [&](std::size_t at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    reply[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
            };
            auto le32 = [&](std::size_t at, std::uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    reply[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
            };
            reply[0] = 0x62;
            // The two lengths differ in byte order and in where they start counting. For a reply
            // of 80 bytes this one is 72, big-endian, and the one at byte 32 is 48, little-endian.
            be32(4, static_cast<std::uint32_t>(reply.size() - 8));
            reply[8] = 7;
            le32(32, static_cast<std::uint32_t>(reply.size() - 32));
            reply[46] = static_cast<std::uint8_t>(count);
            reply[47] = static_cast<std::uint8_t>(count >> 8);
            for (unsigned k = 0; k < count; ++k) {
                reply[48 + 2 * k] = 0x34;
                reply[49 + 2 * k] = 0x12;
            }
            ::sendto(forger_ >= 0 ? forger_ : box_, reply.data(), reply.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int box_ = -1, forger_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::mutex mutex_;
    std::vector<double> times_;
    std::thread thread_;
};

// Both cases send the same well-formed reply to the right socket, so the sender is all that tells
// them apart.
TEST(Probe, AnswersCountOnlyFromTheTargetItself) {
    struct Case {
        const char* answerFrom; // nullptr: the box answers itself
        bool success;
    } cases[] = {{nullptr, true}, {"127.0.0.66", false}};
    for (const Case& c : cases) {
        FakeBox box("127.0.0.1", c.answerFrom);
        Families f = probe(address("127.0.0.1"), box.port(), std::chrono::milliseconds(1500));
        std::string text = encode(f);
        SCOPED_TRACE(c.answerFrom ? c.answerFrom : "the box");
        // A missing sample is an empty optional and equals neither true nor false, so a failed
        // probe has to write an explicit 0.
        EXPECT_EQ(sample(text, "sysmon_probe_success"), c.success) << text;
        EXPECT_EQ(sample(text, "sysmon_voltage_volts{item=\"2\",sensor=\"+12V\"}").has_value(), c.success)
            << text;
        if (c.success) {
            EXPECT_NEAR(valueOf(text, "sysmon_voltage_volts{item=\"2\",sensor=\"+12V\"}"), 4.66, 1e-9);
        }
    }
}

// A box that never answers gets a few datagrams spread over the budget, not a burst at its end.
TEST(Probe, SilentBoxGetsABoundedNumberOfDatagramsSpreadOverTheBudget) {
    for (auto budget : {std::chrono::milliseconds(2000), std::chrono::milliseconds(8000)}) {
        FakeBox silent("127.0.0.1", "127.0.0.66"); // its answers come from elsewhere: none counts
        auto start = std::chrono::steady_clock::now();
        std::string text = encode(probe(address("127.0.0.1"), silent.port(), budget));
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(sample(text, "sysmon_probe_success"), 0);
        EXPECT_LE(took, budget + std::chrono::milliseconds(200));
        std::vector<double> t = silent.times();
        // The gap check below alone would let about 18 datagrams into 8 s; the cap of 10 makes the
        // probe space them wider when the budget is longer. The lower bound of 3 holds for the 2 s
        // budget too.
        ASSERT_GE(t.size(), 3u);
        EXPECT_LE(t.size(), 10u) << "budget " << budget.count() << " ms";
        for (std::size_t i = 1; i < t.size(); ++i)
            EXPECT_GE(t[i] - t[i - 1], 0.45) << "datagram " << i << " of " << t.size();
    }
}

// A closed port refuses every datagram (ICMP); the probe waits on instead of sending again at once.
TEST(Probe, RefusingPortIsNotFlooded) {
    int port = freePort(SOCK_DGRAM);
    auto start = std::chrono::steady_clock::now();
    std::string text = encode(probe(address("127.0.0.1"), port, std::chrono::milliseconds(1500)));
    EXPECT_EQ(sample(text, "sysmon_probe_success"), 0);
    // A refusal must not end the probe early either: it has to use nearly all of its 1500 ms, with
    // 200 ms left for timing slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
}

TEST(Routes, ProbeTargetsOutsideTheFilterAreRefusedUnsent) {
    Options o;
    o.local = false;
    o.probeTimeout = std::chrono::milliseconds(300);
    Exporter e(o);
    FakeBox box("127.0.0.1", nullptr);
    for (const char* target : {"10.0.0.1", "2130706509", "0x7f00004d", "127.1"}) {
        std::string t = std::string(target) + ":" + std::to_string(box.port());
        Response r = e.handle({"/probe", {{"target", t}}, 0});
        EXPECT_EQ(r.status, std::string(target) == "10.0.0.1" ? 403 : 400) << t << ": " << r.body;
    }
    EXPECT_EQ(box.received(), 0);
    // The counterpart to the zero above: the same box does receive datagrams once a target is
    // allowed.
    EXPECT_EQ(e.handle({"/probe", {{"target", "localhost:" + std::to_string(box.port())}}, 0}).status, 200);
    EXPECT_GT(box.received(), 0);
}

} // namespace
