// The owner's readings page against its requests on the fixture host: the same answers byte for
// byte, an unreadable channel and chips that took each other's hwmon numbers included.
#include "host_fixture.h"
#include "reading_requests.h"

#include "platform/testing/raw_device.h"

#include <windows.h>

namespace hwhost::testing {
namespace {

using platform::testing::RawDevice;
using namespace board::op;

class HostReadingsPage : public ServedHostFixture {
protected:
    // Every reading through this process's device (the page) and then as a request; returns how
    // many page answers failed with `error`.
    int compareAll(HANDLE h, RawDevice& raw, std::uint32_t error) {
        int failedWith = 0;
        for (const auto& c : board::testing::readingRequests()) {
            SCOPED_TRACE(c.name);
            RawDevice::Answer page;
            page.reply.assign(c.outSize, 0);
            DWORD got = 0;
            BOOL ok =
                DeviceIoControl(h, c.code, c.in.empty() ? nullptr : const_cast<std::uint8_t*>(c.in.data()),
                                static_cast<DWORD>(c.in.size()), page.reply.data(), c.outSize, &got, nullptr);
            page.error = ok ? 0 : GetLastError();
            page.reply.resize(got);
            EXPECT_EQ(page, raw.request(c.code, c.in, c.outSize));
            failedWith += page.error == error;
        }
        return failedWith;
    }
};

TEST_F(HostReadingsPage, EveryReadingAnswersAsItsRequestThroughFaultsAndRenumberedChips) {
    start();
    serve();
    HANDLE h =
        CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    RawDevice raw(platform::hostSocketPath(), "Hwsentry");
    ASSERT_EQ(raw.opened(), 0u);
    ASSERT_TRUE(raw.passed()) << "the owner hands its page over";
    ASSERT_EQ(raw.request(SetDOut, {2, 1}, 0).error, 0u);
    clock_.advance(1000);
    EXPECT_EQ(compareAll(h, raw, kErrorIoDevice), 0);

    // +12 V cannot be read: the voltages fail, the page's as the request's.
    fs::remove(hwmon("hwmon2", "in2_input"));
    clock_.advance(1000);
    EXPECT_GT(compareAll(h, raw, kErrorIoDevice), 0);
    writeFile(hwmon("hwmon2", "in2_input"), "2994\n");

    // coretemp and the it8728 swap their hwmon numbers: each channel is read from its own chip.
    const fs::path a = hwmon("hwmon0", ""), b = hwmon("hwmon2", ""), t = root() / "swap";
    fs::rename(a, t);
    fs::rename(b, a);
    fs::rename(t, b);
    writeFile(hwmon("hwmon2", "temp1_input"), "53000\n");
    writeFile(hwmon("hwmon0", "temp1_input"), "41000\n");
    clock_.advance(6000);
    EXPECT_EQ(compareAll(h, raw, kErrorIoDevice), 0);
    std::vector<std::uint8_t> temps(3);
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(h, GetCurrentTemp, nullptr, 0, temps.data(), 3, &got, nullptr));
    EXPECT_EQ(temps[0], 41); // temp_system, the it8728's
    EXPECT_EQ(temps[1], 53); // temp_cpu, coretemp's
    CloseHandle(h);
}

} // namespace
} // namespace hwhost::testing
