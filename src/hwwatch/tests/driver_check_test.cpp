// The driver check: retries and pauses on the virtual clock, the version rule, the mirror switch.
#include "monitor_fixture.h"

#include <optional>

namespace monitor_test {
namespace {

struct Box {
    std::string caption;
    std::vector<std::string> lines;
};

// The texts of the box that is answered with "OK" while `run` runs; nothing when none appeared.
std::optional<Box> answerBox(const std::function<void()>& run) {
    std::optional<Box> seen;
    actOnWindow("Error Message", [&](HWND box) {
        Box b{"Error Message", {}};
        for (HWND c : platform::ui::children(box)) {
            auto info = platform::ui::windowInfo(c);
            if (info && info->className == "STATIC" && info->visible) b.lines.push_back(info->text);
        }
        seen = b;
        platform::ui::input::click(GetDlgItem(box, 5500));
    });
    run();
    // Neither a timer that never found its box nor the check's end request is left for the next case.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    return seen;
}

bool containsLines(const Box& box, const std::string& one, const std::string& two) {
    bool a = false, b = false;
    for (const auto& l : box.lines) {
        a = a || l == one;
        b = b || l == two;
    }
    return a && b;
}

TEST(DriverCheck, RetriesThenTellsTheDriverIsMissing) {
    struct Case {
        const char* retry; // nullptr: the value is missing
        const char* wait;
        std::vector<platform::Millis> pauses;
    };
    const Case cases[] = {
        {nullptr, nullptr, {5000, 5000, 5000}}, // fall-backs: three attempts, 5 s apart
        {"0", "700", {700}},                    // a single attempt, still followed by its pause
        {"-3", "250", {250}},                   // 0 or less also allows one attempt
        {"3", "0", {0, 0, 0, 0}},               // attempts one after another
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retry ? c.retry : "missing");
        platform::testing::TempMachine machine;
        CWinApp app("hwwatch");
        platform::VirtualClock& clock = machine.useVirtualClock();
        machine.useRecordingDevice(); // no device at all: every open fails
        if (c.retry) store("RETRY", "Retry", c.retry);
        if (c.wait) store("RETRY", "Wait", c.wait);
        CMonitorDlg dlg;
        int result = -1;
        auto box = answerBox([&] {
            clock.clearSleeps();
            result = dlg.DriverCheck();
        });
        EXPECT_EQ(result, 0);
        std::vector<platform::Millis> sleeps = clock.sleeps();
        sleeps.resize(std::min(sleeps.size(), c.pauses.size() + 1));
        EXPECT_EQ(sleeps, c.pauses);
        ASSERT_TRUE(box);
        EXPECT_TRUE(containsLines(*box, "The system monitor driver not found.", "Install the latest driver."));
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_bSmiDriver, 0);
    }
}

class BoardDriverCheck : public MonitorTest {};

TEST_F(BoardDriverCheck, MajorVersionZeroIsTooOldAndAnyMinorOfOneIsAccepted) {
    struct Case {
        std::array<int, 3> version;
        int result;
    };
    for (const Case& c : {Case{{0, 9, 0}, 0}, Case{{1, 0, 0}, 1}, Case{{1, 255, 0}, 1}, Case{{4, 0, 0}, 1}}) {
        SCOPED_TRACE(c.version[0] * 1000 + c.version[1]);
        board::Model sim;
        sim.board().version = c.version;
        hwsim::Server server(sim);
        std::string error;
        ASSERT_TRUE(server.listen(platform::deviceSocketPath(), error)) << error;
        std::thread t([&] { server.run(); });
        int result = -1;
        {
            CMonitorDlg dlg;
            auto box = answerBox([&] { result = dlg.DriverCheck(); });
            if (c.result == 0) {
                EXPECT_TRUE(box && containsLines(*box, "The old system monitor driver version.", "Update the driver."));
            } else {
                EXPECT_FALSE(box);
            }
        }
        EXPECT_EQ(result, c.result);
        server.stop();
        t.join();
    }
}

TEST_F(BoardDriverCheck, NoMirrorControllerSwitchesMirrorMonitoringOffOnlyWhenItWasOn) {
    board().mirror.present = false;
    startBoard();
    for (const char* before : std::vector<const char*>{nullptr, "1", "0"}) {
        SCOPED_TRACE(before ? before : "missing");
        if (before) store("MIRROR", "Flag", before);
        CMonitorDlg dlg;
        EXPECT_EQ(dlg.DriverCheck(), 1);
        EXPECT_EQ(dlg.m_bSmiDriver, 0);
        EXPECT_EQ(stored("MIRROR", "Flag"), before ? "0" : "<none>");
    }
}

TEST_F(BoardDriverCheck, MirrorControllerFoundClearsTheDiskErrorAndNotesTheSystem) {
    board().ideError = true;
    startBoard();
    store("MIRROR", "Flag", "1");
    CMonitorDlg dlg;
    EXPECT_EQ(dlg.DriverCheck(), 1);
    EXPECT_EQ(dlg.m_bSmiDriver, 1);
    EXPECT_EQ(stored("MIRROR", "Flag"), "1");
    EXPECT_FALSE(boardState()["scenario"]["ide_error"].get<bool>());
    EXPECT_EQ(dlg.m_osVersion.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(dlg.m_osVersion.dwPlatformId, 2u);
    EXPECT_EQ(dlg.m_nDiskIdleCount, 0u);
}

} // namespace
} // namespace monitor_test
