// The driver channel: opening, closing, the busy retry and the version queries.
#include "driver_fixture.h"
#include <protocols/hwsentry.h>

namespace {

constexpr DWORD kVersionCode = hwsentry::GetDrvVersion;

// The two calls report in opposite ways: GetDrvHandle gives 0 for success, CloseDrvHandle a
// nonzero value.
TEST(DriverChannel, OpensTheMonitoringDeviceAndReportsTheReversedResult) {
    platform::testing::TempMachine machine;
    auto& device = machine.useRecordingDevice();
    CQMX_Ioctl io;
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io.GetDrvHandle(), 1);
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);

    // A second call tries the device again.
    device.addDevice("Hwsentry");
    EXPECT_EQ(io.GetDrvHandle(), 0);
    EXPECT_NE(io.m_hDriver, INVALID_HANDLE_VALUE);
    // Opening stores the handle twice: m_hDevice is the one CommDev sends to.
    EXPECT_EQ(io.m_hDevice, io.m_hDriver);
    // The failed first attempt is recorded too, hence two entries.
    EXPECT_EQ(device.opens(), (std::vector<std::string>{"Hwsentry", "Hwsentry"}));
    EXPECT_NE(io.CloseDrvHandle(), 0);
    EXPECT_EQ(io.CloseDrvHandle(), 0); // the member keeps the closed value
}

TEST(DriverChannel, DestructorLeavesTheHandleToTheCaller) {
    platform::testing::TempMachine machine;
    machine.useRecordingDevice().addDevice("Hwsentry");
    // Declared outside the block so that it outlives both objects that hold it.
    HANDLE handle;
    {
        CQMX_Ioctl io;
        ASSERT_EQ(io.GetDrvHandle(), 0);
        handle = io.m_hDriver;
        CQMX_Ioctl copy(io);
        EXPECT_EQ(copy.m_hDriver, handle);
    }
    // This close succeeds only if neither the original nor its copy closed the shared handle on
    // destruction.
    EXPECT_NE(CloseHandle(handle), 0);
}

TEST_F(DriverTest, BusyTwiceThenSuccessPausesTwice) {
    device_.queueBusy(kVersionCode, 2);
    reply(kVersionCode, {1, 2});
    int major = 0, minor = 0;
    EXPECT_EQ(io_.GetDrvVersion(&major, &minor), 1);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    // One pause of 100 ms follows each busy answer: three calls, two pauses.
    EXPECT_EQ(clock_.sleeps(), (std::vector<platform::Millis>{100, 100}));
    EXPECT_EQ(device_.calls().size(), 3u);
}

TEST_F(DriverTest, AlwaysBusyGivesUpAfterAThousandAttempts) {
    device_.setDefault(kVersionCode, {ERROR_BUSY, {}});
    int major = 0, minor = 0;
    EXPECT_EQ(io_.GetDrvVersion(&major, &minor), 0);
    EXPECT_EQ(device_.calls().size(), 1000u);
    // The last attempt is followed by a pause as well, so there are 1000 and not 999, which adds
    // up to 1000 * 100 = 100000 ms on the virtual clock.
    EXPECT_EQ(clock_.sleeps(), std::vector<platform::Millis>(1000, 100));
    EXPECT_EQ(clock_.now(), 100000);
}

TEST_F(DriverTest, OtherErrorsAreNotRetried) {
    fail(kVersionCode, ERROR_GEN_FAILURE);
    // Starting from 7 shows that the outputs are written even though the call fails.
    int major = 7, minor = 7;
    EXPECT_EQ(io_.GetDrvVersion(&major, &minor), 0);
    EXPECT_EQ(device_.calls().size(), 1u);
    EXPECT_TRUE(clock_.sleeps().empty());
    EXPECT_EQ(major, 0); // decoded from the zeroed reply
    EXPECT_EQ(minor, 0);
}

TEST_F(DriverTest, ClosedOrNeverOpenedObjectFailsAtOnce) {
    CQMX_Ioctl never;
    int major = 0, minor = 0;
    EXPECT_EQ(never.GetDrvVersion(&major, &minor), 0);
    EXPECT_EQ(never.StopWdt(), 0);

    io_.CloseDrvHandle();
    EXPECT_EQ(io_.GetDrvVersion(&major, &minor), 0);
    // Neither object's requests reach the device, and the failure is not taken for a busy driver,
    // so nothing waits.
    EXPECT_TRUE(device_.calls().empty());
    EXPECT_TRUE(clock_.sleeps().empty());
}

// The code 0x1234 is none of the library's named operations; CommDev passes code, buffers and
// sizes on without interpreting them.
TEST_F(DriverTest, CommDevSendsTheRecordAsItStands) {
    BYTE in[2] = {4, 1};
    BYTE out[3] = {};
    reply(0x1234, {9, 8, 7});
    CQMX_Iocall call;
    call.m_hDevice = io_.m_hDriver;
    call.m_dwIoControlCode = 0x1234;
    call.m_lpInBuffer = in;
    call.m_nInBufferSize = sizeof in;
    call.m_lpOutBuffer = out;
    call.m_nOutBufferSize = sizeof out;
    // Any non-null value will do here, as it is never used as a real OVERLAPPED.
    call.m_lpOverlapped = reinterpret_cast<LPOVERLAPPED>(&in); // cleared before sending
    EXPECT_NE(call.CommDev(), 0);
    EXPECT_EQ(call.m_lpOverlapped, nullptr);
    EXPECT_EQ(call.m_dwBytesReturned, 3u);
    EXPECT_EQ(out[2], 7);
    ASSERT_EQ(device_.calls().size(), 1u);
    EXPECT_EQ(device_.calls()[0].request, (std::vector<BYTE>{4, 1}));
    EXPECT_EQ(device_.calls()[0].replySize, 3u);

    CQMX_Iocall copy;
    // Assignment copies the pointers, so both records refer to the same out buffer.
    copy = call;
    EXPECT_EQ(copy.m_lpOutBuffer, call.m_lpOutBuffer);
    EXPECT_EQ(copy.m_dwIoControlCode, 0x1234u);
}

// ChkIoctlData is the bit test of the bitmap operations.
class BitTest : public CQMX_Ioctl {
public:
    using CQMX_Ioctl::ChkIoctlData;
};

TEST(DriverChannel, ChkIoctlDataIsTrueOnlyWhenValueEqualsMask) {
    BitTest t;
    EXPECT_EQ(t.ChkIoctlData(0x20, 0x20), 1);
    EXPECT_EQ(t.ChkIoctlData(0x00, 0x20), 0);
    // 0x21 contains the bit but is not equal to the mask, so callers have to mask the reply byte
    // first, as GetEvent does.
    EXPECT_EQ(t.ChkIoctlData(0x21, 0x20), 0);
}

} // namespace
