/*
 * Drives the recording device through the calls a program would make: CreateFileA, DeviceIoControl
 * and CloseHandle. Replies are scripted per control code beforehand, and the device's list of
 * opens and calls is compared afterwards.
 */
#include "platform/testing/temp_machine.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using platform::testing::TempMachine;
using Bytes = std::vector<BYTE>;

TEST(RecordingDevice, RecordsCallsAndPlaysScriptedRepliesInOrder) {
    TempMachine machine;
    auto& device = machine.useRecordingDevice();
    device.addDevice("Hwsentry");
    device.queueBusy(0x10, 2);
    device.queue(0x10, {ERROR_SUCCESS, {1, 2, 3, 4, 5, 6}});
    // The default answers only once the queue for the code is empty, here on the fourth call.
    device.setDefault(0x10, {ERROR_SUCCESS, {9}});

    HANDLE h = CreateFileA("\\\\.\\Hwsentry", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE in[2] = {0xA1, 0xA2};
    BYTE out[4] = {};
    DWORD n = 0;
    std::vector<std::pair<BOOL, DWORD>> results;
    for (int i = 0; i < 4; ++i) {
        BOOL ok = DeviceIoControl(h, 0x10, in, sizeof in, out, sizeof out, &n, nullptr);
        // The last error is taken at once, before another call can replace it.
        results.emplace_back(ok, ok ? n : GetLastError());
    }
    // The queued 6-byte reply is cut to the 4 bytes of out and still succeeds.
    EXPECT_EQ(results, (std::vector<std::pair<BOOL, DWORD>>{{FALSE, ERROR_BUSY}, {FALSE, ERROR_BUSY}, {TRUE, 4}, {TRUE, 1}}));
    EXPECT_TRUE(CloseHandle(h));

    auto calls = device.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].device, "Hwsentry");
    EXPECT_EQ(calls[0].code, 0x10u);
    EXPECT_EQ(calls[0].request, (Bytes{0xA1, 0xA2}));
    EXPECT_EQ(calls[0].replySize, 4u);
    EXPECT_EQ(CreateFileA("\\\\.\\scsi0:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    // A refused open is recorded too.
    EXPECT_EQ(device.opens(), (std::vector<std::string>{"Hwsentry", "scsi0:"}));
}

} // namespace
