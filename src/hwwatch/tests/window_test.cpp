// The main window's own behaviour: hiding and showing through the tray, the SMART list's columns,
// the notice window and the longer period while a shutdown is under way.
#include "monitor_fixture.h"

namespace monitor_test {
namespace {

// Each test gets a running monitor on a simulated board, with its window still hidden.
class Window : public MonitorTest {
protected:
    void SetUp() override {
        startBoard();
        startMonitor();
    }
    bool shown() { return platform::ui::windowInfo(dlg_->m_hWnd)->shown; }
};

// The tray message carries the mouse event in its last parameter. A single press must leave the
// window hidden; only the double click brings it up.
TEST_F(Window, StartsHiddenShowsOnATrayDoubleClickAndHidesWhenMinimized) {
    EXPECT_FALSE(shown());
    SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    EXPECT_FALSE(shown());
    SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(shown());
    click(IDC_MINIMIZE);
    EXPECT_FALSE(shown());
}

// A desktop whose notification area comes only after the monitor (or never).
class LateTray : public MonitorTest {
protected:
    void SetUp() override {
        // This backend has no tray. It is installed before the monitor starts, because the window
        // makes its first try for an icon at creation.
        platform::ui::setBackend(std::make_shared<platform::ui::HeadlessBackend>(platform::ui::FrameMetrics{}, false));
        startBoard();
        startMonitor();
    }
    // The backend is shared by the whole process, so it is taken out again; otherwise later tests
    // would run on this test's one.
    void TearDown() override { platform::ui::setBackend(nullptr); }
};

TEST_F(LateTray, WithoutATrayTheWindowWaitsInTheTaskBarAndTheIconComesInTheFirstPassWithOne) {
    // Asks anew at each call, so every check sees the window's state at that moment and not an
    // earlier copy.
    auto info = [&] { return *platform::ui::windowInfo(dlg_->m_hWnd); };
    EXPECT_TRUE(platform::ui::trayIcons().empty());
    EXPECT_TRUE(info().visible); // the user's way to the window
    EXPECT_TRUE(info().iconic);
    // This is the message a window gets when it is minimised. With a tray it would hide; here that
    // would leave the user no way back.
    SendMessageA(dlg_->m_hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(info().visible); // minimised it stays there, with no tray to live in
    dlg_->MonitorCycle();
    EXPECT_TRUE(platform::ui::trayIcons().empty());
    // A default backend has a tray. Swapping it adds no icon by itself; the next pass tries again
    // and succeeds.
    platform::ui::setBackend(std::make_shared<platform::ui::HeadlessBackend>()); // the tray host comes
    dlg_->MonitorCycle();
    ASSERT_EQ(platform::ui::trayIcons().size(), 1u);
    EXPECT_EQ(platform::ui::iconName(tray().icon), "hwwatch-normal");
    SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    EXPECT_FALSE(info().iconic);
    click(IDC_MINIMIZE); // now the window goes to the tray
    EXPECT_FALSE(info().visible);
}

// The order matters to the SMART tests, which read the model from cell 1 and the status from cell
// 2 of a row.
TEST_F(Window, TheSmartListHasItsThreeColumns) {
    auto info = platform::ui::windowInfo(GetDlgItem(dlg_->m_hWnd, IDC_SMART_LIST));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->columns.size(), 3u);
    EXPECT_EQ(info->columns[0].text, "Device No.");
    EXPECT_EQ(info->columns[1].text, "Model");
    EXPECT_EQ(info->columns[2].text, "Status");
    EXPECT_EQ(info->columns[0].width, 70);
    EXPECT_EQ(info->columns[1].width, 220);
    EXPECT_EQ(info->columns[2].width, 80);
}

// OK only hides the notice, so its handle stays valid and the next ShowNotice() brings back the
// same window. CloseNotice() destroys it, after which IsWindow() is false.
TEST_F(Window, TheNoticeShowsItsTextAndOkHidesIt) {
    dlg_->ShowNotice("Remote RAS Error.");
    HWND notice = platform::ui::findTopLevel("System Monitor");
    ASSERT_NE(notice, nullptr);
    // The search goes by title, so this makes sure it did not return the main window.
    EXPECT_NE(notice, dlg_->m_hWnd);
    char text[64] = {};
    GetDlgItemTextA(notice, IDC_NOTICE_TEXT, text, sizeof text);
    EXPECT_STREQ(text, "Remote RAS Error.");
    // STM_GETICON returns the handle as a plain message result, hence the cast.
    EXPECT_EQ(platform::ui::iconName(reinterpret_cast<HICON>(SendDlgItemMessageA(notice, IDC_NOTICE_ICON, STM_GETICON, 0, 0))),
              "exclamation");
    SendMessageA(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindowVisible(notice));
    dlg_->ShowNotice("Remote RAS Error.");
    EXPECT_TRUE(IsWindowVisible(notice)); // the same window comes back
    dlg_->CloseNotice();
    EXPECT_FALSE(IsWindow(notice));
}

TEST_F(Window, AStartedShutdownStretchesThePeriodToTenSeconds) {
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 1000u);
    // The switch is changed while the monitor runs and counts from the next pass, where sensor 2
    // at 10200 is in error and leads to the shutdown request.
    store("VOLT", "Shutdown", "1");
    set(2, 10200);
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 10000u);
    // The request is made once; the following passes are one second apart again.
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->m_nTimerElapse, 1000u);
}

} // namespace
} // namespace monitor_test

namespace monitor_test {
namespace {

// Notes what the window hands to the Remote RAS side, in order.
class RecordingRemote : public CMonitorRemote {
public:
    // The log is a reference because the object itself passes into the dialog's ownership, while
    // the test goes on reading the calls. The vector must live until the last call.
    explicit RecordingRemote(std::vector<std::string>& calls) : calls_(calls) {}
    void SetWindow(HWND) override { calls_.push_back("window"); }
    void ResetRemoteStatusImage() override { calls_.push_back("reset"); }
    void FillSensorImage(CQMX_Ioctl&, int item, int disabled) override {
        calls_.push_back("sensor " + std::to_string(item) + (disabled ? " disabled" : ""));
    }
    void FillDigitalImage(CQMX_Ioctl&) override { calls_.push_back("digital"); }
    void SetImageErrorBit(int item) override { calls_.push_back("error " + std::to_string(item)); }
    void RefreshImageEnableBit(int item) override { calls_.push_back("enable " + std::to_string(item)); }
    void UpdateErrorSwitch() override { calls_.push_back("switch"); }
    void RemoteRasStep() override { calls_.push_back("step"); }
    void StopRemoteRas() override { calls_.push_back("stop"); }
    // None of the expected lists contains "requester", so a call during the tested steps would
    // show up as a difference.
    DWORD GetRequester() override {
        calls_.push_back("requester");
        return 0;
    }

private:
    std::vector<std::string>& calls_;
};

class Remote : public MonitorTest {};

// The lists are compared whole, so a missing, extra or misplaced call fails. Sensor 4 is not
// monitored and must still be handed over in its place, marked disabled.
TEST_F(Remote, TheImageIsFilledAndHandedOverAtStartAndInEveryPass) {
    board().sensors[4].monitored = false;
    board().mirror.present = false;
    startBoard();
    std::vector<std::string> calls;
    CZR_Registry defaults;
    defaults.CreateDefaultReg();
    // Stored after the defaults, so that they can't replace it.
    store("SMART", "Flag", "0");
    dlg_ = std::make_unique<CMonitorDlg>();
    // The recorder must be in place before the window is created, since creation already makes the
    // first calls. That is why the dialog is built by hand here.
    dlg_->SetRemote(std::make_unique<RecordingRemote>(calls));
    ASSERT_EQ(dlg_->DriverCheck(), 1);
    ASSERT_TRUE(dlg_->CreateMonitorWindow());

    std::vector<std::string> start{"window", "reset"};
    for (int i = 0; i < 10; ++i) start.push_back("sensor " + std::to_string(i) + (i == 4 ? " disabled" : ""));
    start.push_back("digital");
    start.push_back("step");
    EXPECT_EQ(calls, start);

    calls.clear();
    set(2, 10200);
    dlg_->MonitorCycle();
    // Error switches come first, then the 18 items in order, then the sensor and digital values,
    // and the step last, once the image is complete. The error bit of item 2 is set just before
    // that item's enable bit. That makes 32 calls: 1 + 18 + 1 + 10 + 2.
    std::vector<std::string> pass{"switch"};
    for (int i = 0; i < 18; ++i) {
        if (i == 2) pass.push_back("error 2");
        pass.push_back("enable " + std::to_string(i));
    }
    for (int i = 0; i < 10; ++i) pass.push_back("sensor " + std::to_string(i) + (i == 4 ? " disabled" : ""));
    pass.push_back("digital");
    pass.push_back("step");
    EXPECT_EQ(calls, pass);

    calls.clear();
    dlg_->DestroyWindow();
    // Closing the window stops the remote side exactly once and touches nothing else.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop"}));
}

} // namespace
} // namespace monitor_test
