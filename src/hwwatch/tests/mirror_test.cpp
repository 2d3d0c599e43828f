// The mirror disk monitor on the simulated controller: the group's texts, the mirror error, the
// driver's disk-error indication and disk standby after the idle time.
#include "monitor_fixture.h"

namespace monitor_test {
namespace {

class MirrorAdmin : public MonitorTest {
protected:
    // The base class stores the command line in app_ before startMonitor creates the window, so
    // the window comes up with it already set.
    MirrorAdmin() : MonitorTest("administrator") {}
    void SetUp() override {
        startBoard();
        startMonitor();
    }
    // The first disk is the master and the second the slave. In the group, disk state 0 reads
    // "Good" and 2 "Broken"; array status 0 reads "Good", 3 "ReBuild" and 4 "Reduced".
    void mirror(int status, int masterState, int slaveState, int active = 0) {
        patch({{"mirror",
                {{"status", status},
                 {"active", active},
                 {"disks", {{{"type", 0}, {"state", masterState}}, {{"type", 0}, {"state", slaveState}}}}}}});
    }
    // In order: the array as a whole, the master, the slave, and which disk is in use.
    std::vector<std::string> group() { return {text(1060), text(1061), text(1062), text(1063)}; }
    // Asked of the board, not the window, so it shows whether the signal reached the device.
    bool ideError() { return boardState()["scenario"]["ide_error"].get<bool>(); }
    bool standby(int disk) { return boardState()["scenario"]["disks"][disk]["standby"].get<bool>(); }
};

using Texts = std::vector<std::string>;

TEST_F(MirrorAdmin, AGoodArrayShowsGoodAndBoth) {
    EXPECT_EQ(group(), (Texts{"Good", "Good", "Good", "Both"}));
    EXPECT_FALSE(enabled(IDC_MRVIEW));
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 0);
}

TEST_F(MirrorAdmin, ARebuildIsRaisedEveryPassAndSignalledToTheDriverOnceUntilTheArrayIsGood) {
    mirror(3, 0, 0, 1);
    dlg_->MonitorCycle();
    // The second pass meets the same fault: the error is still raised, yet code 16 is in the log
    // only once.
    dlg_->MonitorCycle();
    EXPECT_EQ(group(), (Texts{"ReBuild", "Good", "Good", "Slave"}));
    EXPECT_TRUE(enabled(IDC_MRVIEW));
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_TRUE(enabled(IDC_RESET));
    EXPECT_TRUE(ideError());
    EXPECT_EQ(dlg_->m_bIdeErrSignalled, 1);
    EXPECT_EQ(count(recordedCodes(), 16), 1);

    mirror(0, 0, 0);
    dlg_->MonitorCycle();
    EXPECT_EQ(group(), (Texts{"Good", "Good", "Good", "Both"}));
    EXPECT_FALSE(ideError());
    EXPECT_FALSE(enabled(IDC_MRVIEW));
    // The error itself is latched until Reset.
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-error");
}

TEST_F(MirrorAdmin, AReducedArrayWithABrokenSlaveKeepsTheViewerOffAndOffersBuzzerOff) {
    store("MIRROR", "Buzzer", "0");
    // Active 0 reads "Both" on a good array, but "Master" here, where the slave is broken.
    mirror(4, 0, 2);
    dlg_->MonitorCycle();
    EXPECT_EQ(group(), (Texts{"Reduced", "Good", "Broken", "Master"}));
    EXPECT_FALSE(enabled(IDC_MRVIEW));
    EXPECT_TRUE(enabled(IDC_BUZZER_OFF));
}

TEST_F(MirrorAdmin, StandbyComesAfterTheIdleLimitPlusOnePass) {
    // With major version 4 the limit comes from Turnoff; with 6 the setting has no effect.
    dlg_->m_osVersion.dwMajorVersion = 4;
    store("MIRROR", "Turnoff", "2");
    // With a limit of 2, passes one and two leave the disk running. The third goes over the limit,
    // puts it in standby and sets the count back to 0.
    dlg_->DiskStandbyControl();
    dlg_->DiskStandbyControl();
    EXPECT_FALSE(standby(0));
    dlg_->DiskStandbyControl();
    EXPECT_TRUE(standby(0));
    EXPECT_EQ(dlg_->m_nDiskIdleCount, 0u);
}

TEST_F(MirrorAdmin, NoStandbyWhenTurnedOffOrWhileTheDisksAreBusy) {
    dlg_->m_osVersion.dwMajorVersion = 4;
    store("MIRROR", "Turnoff", "0");
    // A limit of 0 means no standby: the idle count does not even start.
    for (int k = 0; k < 5; ++k) dlg_->DiskStandbyControl();
    EXPECT_FALSE(standby(0));
    EXPECT_EQ(dlg_->m_nDiskIdleCount, 0u);

    store("MIRROR", "Turnoff", "1");
    for (int k = 0; k < 5; ++k) {
        // The access is reported anew before each pass, so the count stays at 0. Without it, a
        // limit of 1 would bring standby on the second pass.
        patch({{"mirror", {{"accessed", true}}}});
        dlg_->DiskStandbyControl();
        EXPECT_EQ(dlg_->m_nDiskIdleCount, 0u);
    }
    EXPECT_FALSE(standby(0));
}

TEST_F(MirrorAdmin, LaterSystemsWaitThreeHundredAndOnePassesWhateverTheSettingsSay) {
    dlg_->m_osVersion.dwMajorVersion = 6;
    // Under version 4 this value would prevent standby; here pass 301 still brings it.
    store("MIRROR", "Turnoff", "0");
    for (int k = 0; k < 300; ++k) dlg_->DiskStandbyControl();
    EXPECT_FALSE(standby(0));
    dlg_->DiskStandbyControl();
    EXPECT_TRUE(standby(0));
}

class NoMirror : public MonitorTest {};

TEST_F(NoMirror, TheGroupSaysDisableAndNoMirrorErrorIsRaised) {
    // Set directly on the model before the server thread starts. The bad status must be ignored
    // because no mirror is present.
    board().mirror.present = false;
    board().mirror.status = 5;
    startBoard();
    startMonitor();
    for (int id : {1087, 1091, 1090, 1094}) {
        EXPECT_EQ(text(id), "Disable") << id;
        EXPECT_FALSE(enabled(id)) << id;
    }
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 0);
}

} // namespace
} // namespace monitor_test
