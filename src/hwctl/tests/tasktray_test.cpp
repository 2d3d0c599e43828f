/*
 * Drives CZR_Tasktray through inserting, changing and removing an icon, and looks at the outcome
 * in ui::trayIcons() rather than in the object. The fixture supplies the owner window and the icon
 * that these calls need. A last test, without the fixture, covers the flag flipping of
 * CZR_CheckBtn.
 */
#include "hwctl.h"

#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ui = platform::ui;

namespace {

class TasktrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        // The default procedure is enough, since the double-click test takes its message from the
        // queue itself.
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "TasktrayOwner";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "TasktrayOwner", "main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        icon = LoadIconA(nullptr, IDI_EXCLAMATION);
    }
    void TearDown() override {
        DestroyWindow(hwnd);
        // Drops the backend that WithoutATrayEveryCallFails installs, so that it doesn't carry
        // over into later tests.
        ui::setBackend(nullptr);
    }
    // 1025 is the message the tray sends to hwnd, as the callbackMessage check shows.
    int insert(CZR_Tasktray& t, const char* tip) { return t.TasktrayInsert(88, hwnd, 0, 7, 1025, icon, tip); }

    platform::testing::TempMachine machine;
    HWND hwnd = nullptr;
    HICON icon = nullptr;
};

TEST_F(TasktrayTest, ModifyBeforeInsertFailsThenInsertModifyAndDestroyRemoves) {
    {
        // The inner block ends the object's life before the last check, which expects its
        // destructor to have removed the icon.
        CZR_Tasktray tray;
        EXPECT_EQ(tray.TasktrayModify(88, hwnd, 0, 7, 1025, icon, "System Monitor"), 0);
        EXPECT_TRUE(ui::trayIcons().empty());
        EXPECT_NE(insert(tray, "System Monitor"), 0);
        ASSERT_EQ(ui::trayIcons().size(), 1u);
        EXPECT_EQ(ui::trayIcons()[0].tip, "System Monitor");
        EXPECT_EQ(ui::trayIcons()[0].callbackMessage, 1025u);
        EXPECT_NE(tray.TasktrayModify(88, hwnd, 0, 7, 1025, LoadIconA(nullptr, IDI_HAND), "Error"), 0);
        EXPECT_EQ(ui::trayIcons()[0].tip, "Error");
        EXPECT_EQ(ui::iconName(ui::trayIcons()[0].icon), "hand");
    }
    EXPECT_TRUE(ui::trayIcons().empty());
}

TEST_F(TasktrayTest, LongTipIsCutAt63Characters) {
    CZR_Tasktray tray;
    std::string tip(70, 'a');
    // Index 62 is the 63rd character, so the 'z' must survive as the last one while the seven
    // after it are cut.
    tip[62] = 'z';
    ASSERT_NE(insert(tray, tip.c_str()), 0);
    EXPECT_EQ(ui::trayIcons()[0].tip, std::string(62, 'a') + "z");
}

TEST_F(TasktrayTest, WithoutATrayEveryCallFails) {
    ui::setBackend(std::make_shared<ui::HeadlessBackend>(ui::FrameMetrics{}, false));
    CZR_Tasktray tray;
    EXPECT_EQ(insert(tray, "System Monitor"), 0);
    EXPECT_EQ(tray.TasktrayModify(88, hwnd, 0, 7, 1025, icon, "x"), 0);
    EXPECT_EQ(tray.TasktrayDelete(), 0);
}

TEST_F(TasktrayTest, ObjectThatNeverInsertedRemovesNothing) {
    CZR_Tasktray owner;
    ASSERT_NE(insert(owner, "kept"), 0);
    { CZR_Tasktray unused; }
    // The destructor of the unused object has run by now and must have left the other object's
    // icon alone.
    EXPECT_EQ(ui::trayIcons().size(), 1u);
}

TEST_F(TasktrayTest, DoubleClickReachesTheWindowAsItsCallbackMessage) {
    CZR_Tasktray tray;
    ASSERT_NE(insert(tray, "System Monitor"), 0);
    ASSERT_TRUE(ui::input::trayDoubleClick(hwnd, 0));
    MSG m{};
    bool dbl = false;
    // Empties the whole queue, as other messages may stand before the one looked for.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        dbl = dbl || (m.hwnd == hwnd && m.message == 1025 && m.lParam == WM_LBUTTONDBLCLK);
    EXPECT_TRUE(dbl);
}

TEST(CheckBtnTest, ChgParamFlipsZeroToOneAndAnythingElseToZero) {
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {2, 0}, {-1, 0}};
    for (auto [before, after] : cases) {
        int flag = before;
        CZR_CheckBtn btn;
        btn.ChgParam(&flag);
        EXPECT_EQ(flag, after) << before;
    }
}

} // namespace
