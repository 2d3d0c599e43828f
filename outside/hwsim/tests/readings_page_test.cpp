// The readings page of `hwsim serve`: what this process's devices answer from it against what the
// same request answers on a connection without it, and what a client can do with the page.
#include "reading_requests.h"
#include "sim_process.h"

#include "platform/readings_page.h"
#include "platform/testing/raw_device.h"

#include <fcntl.h>
#include <sys/mman.h>

namespace hwsim::testing {
namespace {

using platform::testing::RawDevice;

class HwsimReadingsPage : public SimProcess {
protected:
    std::filesystem::path socket() const { return machine_.dir() / "hwsim.sock"; }
    int journalLines(const std::string& args) {
        std::string text;
        EXPECT_EQ(run("journal --json --limit 0 " + args, &text), 0);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(HwsimReadingsPage, EveryReadingAnswersAsItsRequestWithoutARoundTripOfItsOwn) {
    RawDevice raw(socket(), "Hwsentry");
    ASSERT_EQ(raw.opened(), 0u);
    // A board with something to tell: a latched event, an output on, masks changed, the watchdog
    // running and the buzzer sounding.
    must("set 12v 10.2");
    for (auto [code, in] :
         std::vector<std::pair<std::uint32_t, Bytes>>{{kSetDOut, {2, 1}},
                                                      {kSetWdtDOutMask, {3, 0}},
                                                      {hwsentry::SetDInMask, {4, 0}},
                                                      {kSetWdtCounter, {30}},
                                                      {kStartInsideBuzzer, {0xB8, 0x0B, 0xE8, 0x03}}})
        ASSERT_EQ(raw.request(code, in, 0).error, 0u);

    Device d("\\\\.\\Hwsentry");
    ASSERT_NE(d.h, INVALID_HANDLE_VALUE);
    int requested = 0;
    for (const auto& c : board::testing::readingRequests()) {
        SCOPED_TRACE(c.name);
        Bytes out;
        RawDevice::Answer page;
        page.error = d.io(c.code, c.in, out, c.outSize);
        page.reply = out;
        EXPECT_EQ(page, raw.request(c.code, c.in, c.outSize));
        // The raw connection's request, and a reply too small for the page's answer, which the
        // device refuses as a request.
        if (c.code == kGetCurrentVolt) requested += c.outSize < 7 ? 2 : 1;
    }
    EXPECT_EQ(journalLines("--operation GetCurrentVolt"), requested);
    // What stands for the readings taken from the page: its refreshes.
    EXPECT_GT(journalLines("--kind refresh"), 0);
}

TEST_F(HwsimReadingsPage, AWriteOrACommandFromAnyoneIsSeenByTheNextRead) {
    Device d("\\\\.\\Hwsentry");
    RawDevice other(socket(), "Hwsentry");
    Bytes out;
    ASSERT_EQ(d.io(kGetDOut, {1}, out, 1), 0u);
    EXPECT_EQ(out, Bytes{0});
    ASSERT_EQ(other.request(kSetDOut, {1, 1}, 0).error, 0u);
    ASSERT_EQ(d.io(kGetDOut, {1}, out, 1), 0u);
    EXPECT_EQ(out, Bytes{1});
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[0], 0);
    must("set 12v 10.2");
    ASSERT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
    EXPECT_EQ(out[0], 0x10);
    // A fault waits for the driver: the request meets it, not the page.
    must("fault Hwsentry busy --code 0xA0286A80");
    EXPECT_EQ(d.io(kGetEvent, {}, out, 5), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(d.io(kGetEvent, {}, out, 5), 0u);
}

TEST_F(HwsimReadingsPage, ThePageIsReadOnlyAndComesWithTheDriverAlone) {
    namespace page = platform::readings_page;
    RawDevice driver(socket(), "Hwsentry");
    ASSERT_EQ(driver.opened(), 0u);
    const int fd = driver.passed().get();
    ASSERT_GE(fd, 0) << "the driver's Open reply carries the page";
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    void* ro = ::mmap(nullptr, page::kSize, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(ro, MAP_FAILED);
    EXPECT_EQ(static_cast<const page::Page*>(ro)->magic, page::kMagic);
    ::munmap(ro, page::kSize);
    EXPECT_EQ(::mmap(nullptr, page::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    char byte = 1;
    EXPECT_EQ(::pwrite(fd, &byte, 1, 0), -1);
    EXPECT_NE(::ftruncate(fd, 0), 0);
    EXPECT_NE(::ftruncate(fd, 2 * page::kSize), 0);
    // Opened for writing through /proc, the seals still hold.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    platform::UniqueFd again(::open(self.c_str(), O_RDWR | O_CLOEXEC));
    if (again) {
        EXPECT_EQ(::mmap(nullptr, page::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, again.get(), 0),
                  MAP_FAILED);
        EXPECT_EQ(::pwrite(again.get(), &byte, 1, 0), -1);
    }

    RawDevice disk(socket(), "PhysicalDrive0");
    ASSERT_EQ(disk.opened(), 0u);
    EXPECT_FALSE(disk.passed()) << "no page with another device";
    platform::frame::Frame reply;
    ASSERT_EQ(disk.exchange({platform::frame::Type::Refresh, {}}, reply), platform::frame::Status::Ok);
    std::uint32_t error = 0;
    ASSERT_TRUE(platform::frame::readError(reply, error));
    EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_INVALID_HANDLE)) << "nor a refresh of one";
}

} // namespace
} // namespace hwsim::testing
