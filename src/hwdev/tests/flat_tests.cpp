// The flat interface: forwarding to the library-wide objects, and calls made without them.
#include "driver_fixture.h"
#include "flat.h"
#include "smi_fixture.h"
#include <protocols/hwsentry.h>

namespace {

constexpr DWORD kGetCurrentVolt = hwsentry::GetCurrentVolt;

class FlatTest : public DriverTest {
protected:
    // Runs before the base destructor, while the machine and device still exist, and also when an
    // ASSERT leaves a test early, so the library-wide objects do not reach the next test.
    ~FlatTest() override { EndIoctl(); }
};

TEST_F(FlatTest, WithoutObjectsEveryCallFailsAndWritesMinus999) {
    HANDLE h = nullptr;
    int a = 7, b = 7, c = 7;
    // The two open functions return 0 for success and 1 for failure, the reverse of the calls
    // below, and a failed open writes INVALID_HANDLE_VALUE instead of -999.
    EXPECT_EQ(GetDrvHandle(&h), 1);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetSmiDrvHandle(), 1);
    EXPECT_EQ(GetDrvVersionEx(&a, &b, &c), 0);
    EXPECT_EQ(a, -999);
    EXPECT_EQ(c, -999);
    a = b = 7;
    EXPECT_EQ(GetVoltParam(0, &a, &b), 0);
    EXPECT_EQ(b, -999);
    EXPECT_EQ(GetSmiDevStatus(0, &a, &b), 0);
    EXPECT_EQ(a, -999);
    EXPECT_EQ(GetEvent(1, &a), 0);
    EXPECT_EQ(SetDOut(1, 1), 0);
    EXPECT_EQ(StopWdt(), 0);
    EXPECT_EQ(CloseDrvHandle(), 0);
    EXPECT_EQ(CloseSmiDrvHandle(), 0);
    EXPECT_TRUE(device_.calls().empty());

    // After EndIoctl a call must fail just as it did before the first InitIoctl.
    InitIoctl();
    EndIoctl();
    a = 7;
    EXPECT_EQ(GetCurrentTemp(8, &a), 0);
    EXPECT_EQ(a, -999);
}

TEST_F(FlatTest, ForwardsToTheLibraryObjects) {
    InitIoctl();
    HANDLE h = nullptr;
    ASSERT_EQ(GetDrvHandle(&h), 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);

    reply(kGetCurrentVolt, {0, 0, 0, 0, 197, 0, 0});
    int mv = 0;
    EXPECT_EQ(GetCurrentVolt(2, &mv), 1);
    EXPECT_EQ(mv, 11977);
    EXPECT_EQ(GetCurrentVolt(6, &mv), 0); // the method's own refusal
    EXPECT_EQ(mv, -999);
    EXPECT_EQ(StartInsideBuzzer(600, 1000), 1);
    EXPECT_EQ(ClearEvent(15), 1);
    auto calls = device_.calls();
    // One reading, one buzzer start and the two requests of ClearEvent(15) make four; the refused
    // item 6 sent nothing.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].request, (std::vector<BYTE>{0x58, 0x02, 0xE8, 0x03}));
    EXPECT_EQ(calls[3].request, (std::vector<BYTE>{0, 0, 0, 0, 0x80}));

    device_.addDevice("scsi0:");
    // Queued in the order of use: the first reply answers the open, the second the status call,
    // whose only nonzero data byte, at offset 0, becomes type 1.
    device_.queue(smi::kMiniport, {ERROR_SUCCESS, smi::Reply(0x80010000, 0)}, "scsi0:");
    device_.queue(smi::kMiniport, {ERROR_SUCCESS, smi::Reply(0x80040000, 88, {{0, 1}, {4, 0}})}, "scsi0:");
    ASSERT_EQ(GetSmiDrvHandle(), 0);
    int type = 7, state = 7;
    EXPECT_EQ(GetSmiDevStatus(1, &type, &state), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(state, 0);
    EXPECT_NE(CloseSmiDrvHandle(), 0);
    // EndIoctl leaves the driver handle open: closing is the caller's business.
    EndIoctl();
    EXPECT_NE(CloseHandle(h), 0);
}

TEST_F(FlatTest, SecondInitReplacesTheObjects) {
    InitIoctl();
    HANDLE h = nullptr;
    ASSERT_EQ(GetDrvHandle(&h), 0);
    InitIoctl();
    int major = 7, minor = 7;
    EXPECT_EQ(GetDrvVersion(&major, &minor), 0); // the new object is not open
    EXPECT_TRUE(device_.calls().empty());
    // The handle got through the first object outlives that object, so the test closes it itself.
    EXPECT_NE(CloseHandle(h), 0);
}

} // namespace
