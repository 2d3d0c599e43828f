#include "readings_page.h"

#include "codes.h"
#include "devices.h"

#include "platform/clock.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace board {
namespace page = platform::readings_page;

namespace {

// How long a refreshed page answers at most: a pass asks for every reading within a few
// milliseconds, and the next pass, a second later, must see new ones. Anything that falls due
// by itself before (a comparison with the limits, the watchdog, the buzzer) ends it sooner.
constexpr Millis kFreshMs = 250;

struct Reading {
    std::uint32_t code;
    std::uint8_t channel; // for a request with one byte in
};

// Every request that only reads, by its channels, but two: GetWdtCounter, whose answer changes by
// the second while the watchdog runs, and the versions, the driver check a program makes once at
// its start, which the journal shows.
constexpr Reading kReadings[] = {
    {op::GetMonitorSetup, 0}, {op::GetVoltParam, 0},    {op::GetCurrentVolt, 0}, {op::GetFanParam, 0},
    {op::GetCurrentFan, 0},   {op::GetTempParam, 0},    {op::GetCurrentTemp, 0}, {op::GetWdtDOutMask, 1},
    {op::GetWdtDOutMask, 2},  {op::GetWdtDOutMask, 3},  {op::GetWdtDOutMask, 4}, {op::GetWdtStatus, 0},
    {op::GetWdtTimeout, 0},   {op::GetWdtResetMask, 0}, {op::GetDOut, 1},        {op::GetDOut, 2},
    {op::GetDOut, 3},         {op::GetDOut, 4},         {op::GetRasErrOut, 5},   {op::GetDIn, 1},
    {op::GetDIn, 2},          {op::GetDIn, 3},          {op::GetDIn, 4},         {op::GetDIn, 5},
    {op::GetDInMask, 1},      {op::GetDInMask, 2},      {op::GetDInMask, 3},     {op::GetDInMask, 4},
    {op::GetDInMask, 5},      {op::GetResetMask, 0},    {op::GetEvent, 0},       {op::ChkInsideBuzzer, 0},
};
static_assert(std::size(kReadings) <= page::kMaxEntries);

// The hardware a reading's request asks before it answers.
std::optional<Readings> readingOf(std::uint32_t code) {
    switch (code) {
    case op::GetCurrentVolt:
        return Readings::Voltages;
    case op::GetCurrentFan:
        return Readings::Fans;
    case op::GetCurrentTemp:
        return Readings::Temperatures;
    case op::GetDIn:
        return Readings::Inputs;
    default:
        return std::nullopt;
    }
}

// One write of the page, seqlock style: `seq` is odd while it lasts.
class PageWrite {
public:
    explicit PageWrite(page::Page& p) : seq_(p.seq), start_(seq_.load(std::memory_order_relaxed)) {
        seq_.store(start_ + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    ~PageWrite() { seq_.store(start_ + 2, std::memory_order_release); }
    PageWrite(const PageWrite&) = delete;
    PageWrite& operator=(const PageWrite&) = delete;

private:
    std::atomic_ref<std::uint32_t> seq_;
    std::uint32_t start_;
};

} // namespace

ReadingsPage::ReadingsPage() {
    platform::UniqueFd fd(::memfd_create("board-readings", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd || ::ftruncate(fd.get(), page::kSize) != 0) return;
    void* at = ::mmap(nullptr, page::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (at == MAP_FAILED) return;
    // Only this mapping writes: no client can write, map for writing, shrink or grow the page.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) !=
        0) {
        ::munmap(at, page::kSize);
        return;
    }
    page_ = static_cast<page::Page*>(at);
    fd_ = std::move(fd);
    // The table of requests is fixed; only the answers change.
    page::store(page_->magic, page::kMagic);
    page::store(page_->layout, page::kLayout);
    std::uint32_t n = 0;
    for (const Reading& r : kReadings) {
        const hwsentry::Operation* o = hwsentry::find(r.code);
        page::Entry& e = page_->entries[n++];
        page::store(e.code, r.code);
        page::store(e.inSize, o->in);
        page::store(e.channel, std::uint32_t{r.channel});
        page::store(e.size, o->out);
    }
    std::atomic_ref<std::uint32_t>(page_->seq).store(2, std::memory_order_release);
    std::atomic_ref<std::uint32_t>(page_->count).store(n, std::memory_order_release);
}

ReadingsPage::~ReadingsPage() {
    if (page_) ::munmap(page_, page::kSize);
}

platform::UniqueFd ReadingsPage::share() const {
    if (!page_) return {};
    // A descriptor opened for reading only, where /proc lets us; the seals hold for either.
    std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    platform::UniqueFd ro(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (ro) return ro;
    return platform::UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
}

void ReadingsPage::invalidate() {
    if (!page_ || page::load(page_->freshUntil) == 0) return;
    PageWrite write(*page_);
    page::store(page_->freshUntil, std::uint64_t{0});
}

std::uint32_t ReadingsPage::refresh(Model& sim) {
    if (!page_) return ERROR_NOT_SUPPORTED;
    invalidate();
    // As every request does first: whatever fell due happens.
    sim.update();
    const Board& b = sim.board();
    if (!b.driverPresent || faultWaitsFor(b, "Hwsentry")) return ERROR_NOT_READY;
    std::array<std::uint32_t, 4> errors{};
    if (Hardware* hw = sim.hardware())
        for (Readings r : {Readings::Voltages, Readings::Fans, Readings::Temperatures, Readings::Inputs})
            errors[static_cast<std::size_t>(r)] = hw->read(sim, r);

    PageWrite write(*page_);
    std::uint32_t n = 0;
    for (const Reading& reading : kReadings) {
        const hwsentry::Operation* o = hwsentry::find(reading.code);
        Bytes in(o->in, reading.channel);
        Reply r = driverRequest(sim, reading.code, in, o->out, false);
        if (auto hw = readingOf(reading.code); hw && errors[static_cast<std::size_t>(*hw)]) {
            r.error = errors[static_cast<std::size_t>(*hw)];
            r.bytes.clear();
        }
        page::Entry& e = page_->entries[n++];
        page::store(e.error, r.error);
        std::uint32_t words[page::kMaxReply / 4] = {};
        for (std::size_t i = 0; i < r.bytes.size() && i < page::kMaxReply; ++i)
            words[i / 4] |= std::uint32_t{r.bytes[i]} << (8 * (i % 4));
        for (std::size_t w = 0; w < page::kMaxReply / 4; ++w)
            page::store(e.bytes[w], words[w]);
    }
    const Millis now = platform::clock().now();
    const Millis fresh = std::min(kFreshMs, sim.untilNextDue());
    page::store(page_->readAt, static_cast<std::uint64_t>(now));
    page::store(page_->freshUntilSteady,
                page::steadyNow() + static_cast<std::uint64_t>(std::max<Millis>(fresh, 0)));
    page::store(page_->freshUntil, fresh > 0 ? static_cast<std::uint64_t>(now + fresh) : std::uint64_t{0});
    return ERROR_SUCCESS;
}

} // namespace board
