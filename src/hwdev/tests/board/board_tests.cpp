// hwdev against the board simulator: the driver's readings, latches and faults, and the mirror controller.
#include "board_fixture.h"

#include "hwdev.h"

namespace {

TEST_F(BoardTest, ReadsTheDefaultBoardInRealUnits) {
    start();
    CQMX_Ioctl io;
    // Opening reports 0 for success, the reverse of the 1 that the reading methods return.
    ASSERT_EQ(io.GetDrvHandle(), 0);
    int major = 0, minor = 0;
    EXPECT_EQ(io.GetDrvVersion(&major, &minor), 1);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    int mv = 0, upper = 0, lower = 0, rpm = 0, celsius = 0, setup = 0;
    EXPECT_EQ(io.GetCurrentVolt(0, &mv), 1);
    EXPECT_EQ(mv, 3296);
    EXPECT_EQ(io.GetCurrentVolt(2, &mv), 1);
    EXPECT_EQ(mv, 11977);
    EXPECT_EQ(io.GetVoltParam(2, &upper, &lower), 1);
    // The limits are only checked to lie on either side of the reading, so the defaults may move
    // without breaking this test.
    EXPECT_GT(upper, 11977);
    EXPECT_LT(lower, 11977);
    EXPECT_EQ(io.GetCurrentFan(6, &rpm), 1);
    EXPECT_EQ(rpm, 4500);
    EXPECT_EQ(io.GetCurrentTemp(9, &celsius), 1);
    EXPECT_EQ(celsius, 47);
    EXPECT_EQ(io.GetMonitorSetup(8, &setup), 1);
    EXPECT_EQ(setup, 1);
    EXPECT_NE(io.CloseDrvHandle(), 0);
}

TEST_F(BoardTest, ALowSupplyRaisesItsOwnEvent) {
    board().sensors[2].raw = 150; // about 9.1 V on the +12 V supply
    // The count is changed and sampled while no server thread runs yet; after start() the board
    // belongs to that thread.
    sim_.sample();
    start();
    CQMX_Ioctl io;
    ASSERT_EQ(io.GetDrvHandle(), 0);
    int mv = 0;
    ASSERT_EQ(io.GetCurrentVolt(2, &mv), 1);
    // Count 197 reads as 11977 mV, about 60.8 mV a count, so 150 counts make 9120.
    EXPECT_EQ(mv, 9120);
    // All sixteen items are asked, so an event that also showed up under a neighbouring item would
    // fail here.
    for (int item = 0; item < 16; ++item) {
        int latched = -1;
        ASSERT_EQ(io.GetEvent(item, &latched), 1);
        EXPECT_EQ(latched, item == 2 ? 1 : 0) << "item " << item;
    }
    io.CloseDrvHandle();
}

TEST_F(BoardTest, ClearingAnInputEventClearsTheInputLatch) {
    board().inputs[2].mask = false;
    board().inputs[2].latched = true; // DIN2 went active and back
    // The board keeps its events as one number with bit 12 for item 12, while the driver's reply
    // spreads the items over five bytes. Inputs begin at item 10, which makes item 12 inputs[2].
    board().events |= 1u << 12;
    start();
    CQMX_Ioctl io;
    ASSERT_EQ(io.GetDrvHandle(), 0);
    int latched = -1;
    ASSERT_EQ(io.GetEvent(12, &latched), 1);
    EXPECT_EQ(latched, 1);
    ASSERT_EQ(io.ClearEvent(12), 1);
    ASSERT_EQ(io.GetEvent(12, &latched), 1);
    EXPECT_EQ(latched, 0);
    io.CloseDrvHandle();
    // The server thread has to be finished before the test looks at the board itself. Resetting
    // the pointer makes the fixture's destructor skip its own stop and join; joining the same
    // thread twice would throw.
    server_->stop();
    thread_.join();
    server_.reset();
    EXPECT_FALSE(board().inputs[2].latched);
}

TEST_F(BoardTest, BusyDriverIsWaitedOut) {
    board().faults.push_back({"Hwsentry", std::nullopt, board::FaultKind::Busy, 0, 2});
    auto& clock = machine_.useVirtualClock();
    start();
    CQMX_Ioctl io;
    ASSERT_EQ(io.GetDrvHandle(), 0);
    int mv = 0;
    EXPECT_EQ(io.GetCurrentVolt(2, &mv), 1);
    EXPECT_EQ(mv, 11977);
    // One pause of 100 ms follows each busy answer, so two of them and then a success leave
    // exactly two entries. The caller sees only the success.
    EXPECT_EQ(clock.sleeps(), (std::vector<platform::Millis>{100, 100}));
    io.CloseDrvHandle();
}

TEST_F(BoardTest, WatchdogAndOutputsReachTheBoard) {
    start();
    CQMX_Ioctl io;
    ASSERT_EQ(io.GetDrvHandle(), 0);
    int status = -1, count = -1, level = -1;
    ASSERT_EQ(io.SetWdtCounter(30), 1);
    ASSERT_EQ(io.GetWdtCounter(&count), 1);
    EXPECT_EQ(count, 30);
    // Setting the counter is enough to make the status nonzero; no separate start call comes
    // before this read.
    ASSERT_EQ(io.GetWdtStatus(&status), 1);
    EXPECT_NE(status, 0);
    ASSERT_EQ(io.StopWdt(), 1);
    ASSERT_EQ(io.GetWdtStatus(&status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(io.SetDOut(2, 1), 1);
    ASSERT_EQ(io.GetDOut(2, &level), 1);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(io.SetRasErrOut(5, 1), 1);
    ASSERT_EQ(io.GetRasErrOut(5, &level), 1);
    EXPECT_EQ(level, 1);
    io.CloseDrvHandle();
}

TEST_F(BoardTest, MirrorControllerIsFoundBehindOtherPorts) {
    board().mirror.port = 5;
    // The search goes up from port 0. Ports 0, 1 and 3 are there but are not the controller, so
    // each must be closed and passed over, and the missing 2 and 4 skipped, before port 5 answers
    // the probe.
    board().mirror.otherPorts = {0, 1, 3};
    board().mirror.status = 4;
    board().mirror.active = 1;
    board().mirror.disks[0].state = 2;
    start();
    CQMX_SmiIoctl smi;
    ASSERT_EQ(smi.GetSmiDrvHandle(), 0);
    // No expected value is -1, so a method that returned 1 without writing its output would be
    // noticed.
    int status = -1, active = -1, type = -1, state = -1, exceeded = -1;
    EXPECT_EQ(smi.GetSmiAryStatus(&status), 1);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(smi.GetSmiActiveDrive(&active), 1);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(smi.GetSmiDevStatus(0, &type, &state), 1);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(smi.GetSmiSMARTStatus(1, &exceeded), 1);
    EXPECT_EQ(exceeded, 0);
    EXPECT_NE(smi.CloseSmiDrvHandle(), 0);
}

TEST_F(BoardTest, NoControllerMeansNoMirror) {
    board().mirror.present = false;
    start();
    CQMX_SmiIoctl smi;
    // 1 comes back only after all sixteen ports have been tried, and the handle is left at
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(smi.GetSmiDrvHandle(), 1);
    int status = -1;
    EXPECT_EQ(smi.GetSmiAryStatus(&status), 0);
    // Without an open port the mirror methods return before touching their outputs, so the
    // caller's value stays. The flat functions differ: they write -999.
    EXPECT_EQ(status, -1);
}

} // namespace
