// A machine with the monitoring driver on a recording device, a virtual clock and an opened channel.
#pragma once

#include "hwdev.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <vector>

class DriverTest : public ::testing::Test {
protected:
    DriverTest() : clock_(machine_.useVirtualClock()), device_(machine_.useRecordingDevice()) {
        device_.addDevice("Hwsentry");
        EXPECT_EQ(io_.GetDrvHandle(), 0);
    }
    ~DriverTest() override { io_.CloseDrvHandle(); }

    void reply(DWORD code, std::vector<BYTE> bytes) { device_.queue(code, {ERROR_SUCCESS, std::move(bytes)}); }
    void fail(DWORD code, DWORD error) { device_.queue(code, {error, {}}); }

    platform::testing::TempMachine machine_;
    platform::VirtualClock& clock_;
    platform::testing::RecordingDevice& device_;
    CQMX_Ioctl io_;
};
