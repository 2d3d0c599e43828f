// A disk that runs full under the monitor: the error's record waits for the space to come back
// instead of being lost, and the monitor says why it could not write.
#include "monitor_fixture.h"

#include "platform/testing/full_disk.h"

#include "platform/eventlog.h"

#include <chrono>
#include <optional>
#include <thread>

namespace monitor_test {
namespace {

class FullDiskCycle : public MonitorTest {
protected:
    void SetUp() override {
        disk_.emplace(machine_.dir(), 4u << 20);
        if (!disk_->mounted()) GTEST_SKIP() << disk_->reason();
        machine_.writeSettings(platform::MachineSettings::defaultText() + "\nui.backend = headless\n");
        startBoard();
        startMonitor();
        // The event-log store exists before the disk fills, as on a machine that has run a while.
        DeregisterEventSource(RegisterEventSourceA(nullptr, "System Monitor"));
    }
    std::optional<platform::testing::FullDisk> disk_;
};

TEST_F(FullDiskCycle, TheRecordIsWrittenOnceSpaceIsBackAndTheFailureIsNamed) {
    ASSERT_TRUE(disk_->fill());
    set(2, 10200); // +12 V below its limit
    ::testing::internal::CaptureStderr();
    dlg_->MonitorCycle();
    dlg_->MonitorCycle();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dlg_->ErrorState, 1);
    // The log cannot even be read on the full disk; the monitor keeps what it could not write.
    EXPECT_EQ(dlg_->m_Event.GetKeptRecords(), 2);
    EXPECT_EQ(dlg_->m_Event.GetRecordError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_NE(said.find("the event log takes no records: There is not enough space on the disk (112)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("takes no records", said.find("takes no records") + 1), std::string::npos)
        << "said once, not on every pass: " << said;

    // Written later, the records still carry the time of the pass that found the error.
    std::string kept = platform::eventLogTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    disk_->release();
    ::testing::internal::CaptureStderr();
    dlg_->MonitorCycle();
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("takes records again"), std::string::npos) << said;
    EXPECT_EQ(dlg_->m_Event.GetKeptRecords(), 0);
    std::vector<int> codes = recordedCodes();
    EXPECT_EQ(count(codes, 2), 1);
    // The records kept meanwhile come out in the order they were made: the item's, then the LED's.
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], 2);
    EXPECT_EQ(codes[1], 0x102);
    for (const platform::EventRecord& r : platform::readEventLog())
        EXPECT_LT(r.time, kept);
    dlg_->MonitorCycle();
    EXPECT_EQ(recordedCodes(), codes);
}

} // namespace
} // namespace monitor_test
