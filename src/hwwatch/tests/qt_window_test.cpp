// The main window drawn by the Qt backend, offscreen, in both views: every text fits its control
// with the dialog font, the SMART list holds its columns, and no two controls meet on the screen.
#include "monitor_fixture.h"

#include "platform/qt.h"

#include <cstdlib>

namespace monitor_test {
namespace {

class WindowOnQt : public MonitorTest, public ::testing::WithParamInterface<const char*> {
protected:
    WindowOnQt() : MonitorTest(GetParam()) {}
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void SetUp() override {
        platform::qt::install();
        startBoard();
        startMonitor();
        SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
        platform::qt::flush();
    }
    void TearDown() override {
        dlg_.reset();
        platform::qt::flush();
        platform::ui::setBackend(nullptr);
    }
};

TEST_P(WindowOnQt, EveryTextFitsAndNoControlsMeet) {
    HWND w = dlg_->m_hWnd;
    ASSERT_TRUE(platform::ui::windowInfo(w)->shown);
    EXPECT_EQ(platform::qt::layoutProblems(w), std::vector<std::string>{});
    const auto* t = platform::ui::findDialogTemplate(*GetParam() ? IDD_MONITOR_ADMIN : IDD_MONITOR_USER);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(platform::qt::overlapProblems(w, *t), std::vector<std::string>{});
    EXPECT_EQ(platform::qt::mismatches(w), std::vector<std::string>{});
    dlg_->ShowNotice("Remote RAS Error.");
    HWND notice = platform::ui::findTopLevel("System Monitor");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(platform::qt::layoutProblems(notice), std::vector<std::string>{});
    EXPECT_EQ(platform::qt::overlapProblems(notice, *platform::ui::findDialogTemplate(IDD_NOTICE)),
              std::vector<std::string>{});
    dlg_->CloseNotice();
}

INSTANTIATE_TEST_SUITE_P(Views, WindowOnQt, ::testing::Values("", "administrator"),
                         [](const auto& info) { return *info.param ? std::string("Administrator") : std::string("User"); });

} // namespace
} // namespace monitor_test
