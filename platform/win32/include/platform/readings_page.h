// The device server's page of the latest readings: a sealed, read-only shared memory page that the
// server hands to a client once, with the reply to its Open, so that the requests that only read
// are answered without a round trip while the page is fresh. docs/architecture.md ("The readings
// page") describes the layout and the freshness rule.
//
// The page is a table of answers: for each request it holds (control code, and the channel in the
// first request byte where the request has one) the Win32 error and reply bytes the server would
// give at that moment. The server writes it seqlock style: `seq` is odd while it writes, and a
// reader that saw the same even `seq` before and after its copy has a consistent answer. Every
// word is read and written as an atomic, so that a reader in the same process as the server is no
// data race either.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::readings_page {

inline constexpr std::uint32_t kMagic = 0x50525748; // "HWRP" in memory order
inline constexpr std::uint32_t kLayout = 1;
inline constexpr std::size_t kMaxReply = 16;
inline constexpr std::size_t kMaxEntries = 64;
inline constexpr std::size_t kSize = 4096;

struct Entry {
    std::uint32_t code;
    std::uint32_t inSize;  // request bytes the device reads: 0, or 1 with the channel
    std::uint32_t channel; // the first request byte, where inSize is 1
    std::uint32_t error;   // the request's Win32 error; 0: answered with `size` bytes
    std::uint32_t size;    // reply bytes (the request's reply size must be at least this)
    std::uint32_t bytes[kMaxReply / 4];
    std::uint32_t reserved[2];
};

struct alignas(8) Page {
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint32_t seq;
    std::uint32_t count;
    // When the readings were taken, and until when the page answers for the device (0: stale),
    // in milliseconds of the server's platform::clock(); and the same end on the steady clock
    // (CLOCK_MONOTONIC), which every process shares: an answer stands only while both say so, so
    // a client or server on a test's virtual clock still never takes an old page for a new one.
    std::uint64_t readAt;
    std::uint64_t freshUntil;
    std::uint64_t freshUntilSteady;
    Entry entries[kMaxEntries];
};
static_assert(sizeof(Page) <= kSize);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

template <class T> T load(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
template <class T> void store(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

// One answer taken from the page.
struct Answer {
    std::uint32_t error = 0;
    std::vector<std::uint8_t> reply;
};

enum class Lookup { Answered, Stale, NotOnPage };

// Milliseconds of the steady clock, as freshUntilSteady counts them.
inline std::uint64_t steadyNow() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The page's answer to a request at `now` (platform::clock()), or why there is none: Stale while
// the page is out of date or the server is writing it, NotOnPage for a request it does not hold
// (a code it leaves to the request, a channel out of range, sizes the device would refuse). The
// table of requests is written once, when the page is made; only the answers change.
inline Lookup lookup(const Page& page, std::uint32_t code, const std::uint8_t* in, std::size_t inSize,
                     std::size_t outSize, std::uint64_t now, Answer& answer) {
    const std::uint32_t before =
        std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(page.seq)).load(std::memory_order_acquire);
    if (before & 1u) return Lookup::Stale;
    const std::uint64_t until = load(page.freshUntil), untilSteady = load(page.freshUntilSteady);
    const std::uint32_t count = load(page.count);
    std::optional<Entry> found;
    for (std::uint32_t i = 0; i < count && i < kMaxEntries; ++i) {
        const Entry& e = page.entries[i];
        if (load(e.code) != code) continue;
        const std::uint32_t need = load(e.inSize);
        if (inSize < need || (need > 0 && in[0] != load(e.channel))) continue;
        Entry copy{};
        copy.code = code;
        copy.inSize = need;
        copy.error = load(e.error);
        copy.size = load(e.size);
        for (std::size_t w = 0; w < kMaxReply / 4; ++w)
            copy.bytes[w] = load(e.bytes[w]);
        found = copy;
        break;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint32_t after =
        std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(page.seq)).load(std::memory_order_relaxed);
    if (after != before) return Lookup::Stale;
    if (!found) return Lookup::NotOnPage;
    if (outSize < found->size || found->size > kMaxReply) return Lookup::NotOnPage;
    if (until == 0 || now >= until || steadyNow() >= untilSteady) return Lookup::Stale;
    answer.error = found->error;
    answer.reply.clear();
    if (found->error == 0) {
        answer.reply.resize(found->size);
        for (std::size_t b = 0; b < found->size; ++b)
            answer.reply[b] = static_cast<std::uint8_t>(found->bytes[b / 4] >> (8 * (b % 4)));
    }
    return Lookup::Answered;
}

} // namespace platform::readings_page
