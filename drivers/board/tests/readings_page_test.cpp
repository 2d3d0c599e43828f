// The readings page's freshness against the board's own timing: an answer of the page never
// outlives the moment a request would answer differently.
#include "board_fixture.h"

#include "socket_server.h"

#include "platform/machine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace board::testing {
namespace {

struct NoCommands : ControlHandler {
    std::string handle(const std::string&) override { return "{}"; }
};

TEST(BoardReadingsPage, AnAnswerEndsWhereTheNextComparisonWithTheLimitsWouldChangeIt) {
    platform::testing::TempMachine machine;
    platform::VirtualClock& clock = machine.useVirtualClock();
    Model sim;
    sim.board().sensors[2].raw = 0; // +12 V far below its limit: its event latches at each comparison
    NoCommands control;
    SocketServer server(sim, control);
    std::string error;
    ASSERT_TRUE(server.listen(platform::deviceSocketPath(), error)) << error;
    std::thread serving([&] { server.run(); });
    HANDLE h =
        CreateFileA("\\\\.\\Hwsentry", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto event12 = [&] {
        std::uint8_t out[5] = {};
        DWORD got = 0;
        EXPECT_TRUE(DeviceIoControl(h, kGetEvent, nullptr, 0, out, 5, &got, nullptr));
        return (out[0] & 0x10) != 0;
    };
    clock.advance(1000);
    EXPECT_TRUE(event12());
    std::uint8_t clear[5] = {0x10, 0, 0, 0, 0};
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(h, kClearEvent, clear, 5, nullptr, 0, &got, nullptr));
    clock.advance(900);
    EXPECT_FALSE(event12()) << "cleared, and the next comparison is 100 ms away";
    clock.advance(100);
    EXPECT_TRUE(event12()) << "the comparison fell due: the page refreshed has it latched again";
    CloseHandle(h);
    server.stop();
    serving.join();
}

} // namespace
} // namespace board::testing
