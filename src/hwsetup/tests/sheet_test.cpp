// The settings sheet in-process: the driver check, the layout, OK, Cancel, Enter and Escape.
#include "setup_fixture.h"
#include "sheet.h"
#include <protocols/hwsentry.h>

namespace {

// Runs the settings sheet in the test's own process, on a virtual clock and a recording device,
// and checks the driver check, the layout and what leaving the sheet writes to the store. A test
// sets up the driver's answer and any stored settings, queues its steps in a BoxScript and then
// enters DriverCheck or DoModal, which blocks. The script's timer runs the steps from inside that
// modal loop, one a tick and in order. The call's return code, the stored values and whatever the
// steps copied into locals are checked once it has returned.
constexpr DWORD kGetDrvVersion = hwsentry::GetDrvVersion;
constexpr const char* kTitle = "System Monitor Property";

class HwsetupSheet : public SetupTest {
protected:
    // machine_ belongs to the base class, so it is built before these references are bound to it.
    // No driver is registered here: a test that does not call Driver() runs with the driver
    // absent.
    HwsetupSheet() : clock_(machine_.useVirtualClock()), device_(machine_.useRecordingDevice()) {}
    // The version request is answered with two bytes, major first: Driver(1, 2) reads as version
    // 1.2.
    void Driver(BYTE major, BYTE minor) {
        device_.addDevice("Hwsentry");
        device_.setDefault(kGetDrvVersion, {ERROR_SUCCESS, {major, minor}});
    }
    static HWND PageItem(CPropertyPage* page, int id) { return GetDlgItem(page->m_hWnd, id); }
    // Takes the WM_QUIT out of the queue as well as reporting it; left there, it would end the
    // next message loop on this thread.
    static bool QuitPosted() {
        MSG m{};
        return PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }

    platform::VirtualClock& clock_;
    platform::testing::RecordingDevice& device_;
};

TEST_F(HwsetupSheet, AnAbsentDriverIsTriedRetryPlusOneTimesWithAWaitAfterEach) {
    Store("RETRY", "Retry", "2");
    Store("RETRY", "Wait", "250");
    CZR_PropertySheet sheet;
    BoxScript script;
    std::vector<std::string> lines;
    script.Then("Error Message", [&](HWND box) {
        lines = BoxScript::Lines(box);
        BoxScript::Press(box, 5500);
    });
    clock_.clearSleeps();
    EXPECT_EQ(sheet.DriverCheck(), 0);
    // Only sleeps of the configured length count, so a pause made for another reason cannot upset
    // the total. Retry 2 means one try and two retries, each followed by its wait: three sleeps of
    // 250.
    std::vector<platform::Millis> waits;
    for (platform::Millis s : clock_.sleeps())
        if (s == 250) waits.push_back(s);
    EXPECT_EQ(waits.size(), 3u);
    EXPECT_EQ(lines, (std::vector<std::string>{"The system monitor driver not found.", "Install the latest driver."}));
    EXPECT_TRUE(QuitPosted());
}

TEST_F(HwsetupSheet, ADriverBelowVersionOneIsRefused) {
    struct Case {
        BYTE major, minor;
        int usable;
    };
    // The cases stand on both sides of the limit: 0.9 is refused despite its high minor number,
    // and 1.0 is the lowest version accepted.
    for (Case c : {Case{0, 9, 0}, Case{1, 0, 1}, Case{2, 3, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.major));
        device_.clear();
        Driver(c.major, c.minor);
        CZR_PropertySheet sheet;
        BoxScript script;
        std::vector<std::string> lines;
        script.Then("Error Message", [&](HWND box) {
            lines = BoxScript::Lines(box);
            BoxScript::Press(box, 5500);
        });
        EXPECT_EQ(sheet.DriverCheck(), c.usable);
        if (!c.usable) {
            EXPECT_EQ(lines, (std::vector<std::string>{"The old system monitor driver version.", "Update the driver."}));
            EXPECT_TRUE(QuitPosted());
        } else {
            // No box came up, so the queued step never ran and lines kept its initial state.
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(HwsetupSheet, NoApplyOrHelpAndTheOwnButtonsStandOneAndTwoPitchesRight) {
    Driver(1, 2);
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    script.Then(kTitle, [&](HWND w) {
        EXPECT_EQ(GetDlgItem(w, ID_APPLY_NOW), nullptr);
        HWND ok = GetDlgItem(w, IDOK), cancel = GetDlgItem(w, IDCANCEL);
        EXPECT_FALSE(IsWindowVisible(ok));
        EXPECT_FALSE(IsWindowVisible(cancel));
        HWND help = GetDlgItem(w, IDHELP);
        EXPECT_TRUE(!help || !IsWindowVisible(help));
        RECT rOK{}, rCancel{}, r1{}, r2{}, client{};
        GetWindowRect(ok, &rOK);
        GetWindowRect(cancel, &rCancel);
        GetWindowRect(GetDlgItem(w, 1101), &r1);
        GetWindowRect(GetDlgItem(w, 1102), &r2);
        // The hidden standard buttons still have positions and serve as the ruler. With OK at 100
        // and Cancel at 180 the pitch is 80, so 1101 belongs at 180, over the hidden Cancel, and
        // 1102 at 260.
        int pitch = rCancel.left - rOK.left;
        EXPECT_GT(pitch, 0);
        EXPECT_EQ(r1.left, rOK.left + pitch);
        EXPECT_EQ(r2.left, rOK.left + 2 * pitch);
        EXPECT_EQ(r2.top, rOK.top);
        GetClientRect(w, &client);
        POINT corner{r2.right, r2.bottom};
        ScreenToClient(w, &corner);
        EXPECT_LE(corner.x, client.right);
        EXPECT_EQ(platform::ui::windowInfo(w)->icon, LoadIconA(nullptr, MAKEINTRESOURCEA(128)));
        auto tabs = platform::ui::windowInfo(GetDlgItem(w, AFX_IDC_TAB_CONTROL))->items;
        EXPECT_EQ(tabs, (std::vector<std::string>{"Watchdog Timer", "Voltage", "Fan", "Temperature", "Remote Reset",
                                                  "DIN0", "DIN1", "DIN2", "DIN3", "Mirror Disk", "Remote RAS",
                                                  "SMART"}));
        platform::ui::input::key(w, VK_ESCAPE); // does nothing
    });
    // This step needs the sheet still on screen. Had Escape closed it, the step would never run
    // and Done() would be false, whatever DoModal returned.
    script.Then(kTitle, [&](HWND w) { platform::ui::input::click(GetDlgItem(w, 1102)); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Done());
}

TEST_F(HwsetupSheet, EnterSavesEveryPageAndCloses) {
    Driver(1, 2);
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    // Choosing the tab is a step of its own because a page has no window until it is first shown;
    // the next step looks up a control in that window.
    script.Then(kTitle, [&](HWND w) { platform::ui::input::choose(GetDlgItem(w, AFX_IDC_TAB_CONTROL), 1); });
    script.Then(kTitle, [&](HWND) { platform::ui::input::click(PageItem(sheet.m_pPageVolt, 1150)); });
    script.Then(kTitle, [&](HWND w) { platform::ui::input::key(w, VK_RETURN); });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(Stored("VOLT", "DOut0"), "1");
    EXPECT_EQ(sheet.IsAnyPageChanged(), 0);
}

TEST_F(HwsetupSheet, CancelAfterAChangeAsksAndItsCancelKeepsTheEdits) {
    Driver(1, 2);
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    std::vector<std::string> lines, buttons;
    script.Then(kTitle, [&](HWND) { platform::ui::input::click(PageItem(sheet.m_pPageWdt, 1039)); });
    script.Then(kTitle, [&](HWND w) { platform::ui::input::click(GetDlgItem(w, 1102)); });
    script.Then("Confirmation Message", [&](HWND box) {
        lines = BoxScript::Lines(box);
        for (int id : {5500, 5501, 5502}) {
            char buf[32] = {};
            GetDlgItemTextA(box, id, buf, sizeof buf);
            buttons.emplace_back(buf);
        }
        EXPECT_EQ(GetDlgItem(box, 5503), nullptr);
        BoxScript::Press(box, 5502);
    });
    // Reached only if the box's Cancel left the sheet open. Both the check box and the page's
    // member must still hold the edit.
    script.Then(kTitle, [&](HWND w) {
        EXPECT_EQ(SendMessageA(PageItem(sheet.m_pPageWdt, 1039), BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(sheet.m_pPageWdt->m_bBuzzer, 1);
        platform::ui::input::click(GetDlgItem(w, 1102));
    });
    script.Then("Confirmation Message", [&](HWND box) { BoxScript::Press(box, 5501); });
    // The sheet ends with the code of the box's button, here 5501 for No, and not with IDCANCEL.
    EXPECT_EQ(sheet.DoModal(), 5501);
    EXPECT_EQ(lines, (std::vector<std::string>{"Save changes to the registry?", " "}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
    EXPECT_EQ(Stored("WDT", "Buzzer"), "0");
}

TEST_F(HwsetupSheet, YesInTheQuestionSavesAndEndsWithItsCode) {
    Driver(1, 2);
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    script.Then(kTitle, [&](HWND) { platform::ui::input::click(PageItem(sheet.m_pPageWdt, 1044)); });
    // Closing the window takes the same path as button 1102: with a change pending, the question
    // comes first.
    script.Then(kTitle, [&](HWND w) { platform::ui::input::close(w); });
    script.Then("Confirmation Message", [&](HWND box) { BoxScript::Press(box, 5500); });
    EXPECT_EQ(sheet.DoModal(), 5500);
    EXPECT_EQ(Stored("WDT", "Reset"), "1");
}

TEST_F(HwsetupSheet, AnOutOfRangeTimeoutStopsOkAndCancelWithTheCorrectionInTheEdit) {
    Driver(1, 2);
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    int boxes = 0;
    script.Then(kTitle, [&](HWND) {
        // 300 lies above the range of 5 to 255, so the correction expected later is the nearer
        // bound, 255.
        SetWindowTextA(PageItem(sheet.m_pPageWdt, 1043), "300");
        platform::ui::input::click(PageItem(sheet.m_pPageWdt, 1038)); // LED off: a change not to be saved
    });
    script.Then(kTitle, [&](HWND w) {
        // Enter keeps the focus where it is, so only the sheet's own check reports.
        platform::ui::input::key(w, VK_RETURN);
    });
    script.Then("Error Message", [&](HWND box) {
        ++boxes;
        EXPECT_EQ(BoxScript::Lines(box)[0], "Please entry an integer between 5 and 255");
        EXPECT_EQ(sheet.m_pPageWdt->m_bErrorShown, 1);
        BoxScript::Press(box, 5500);
    });
    script.Then(kTitle, [&](HWND w) {
        char buf[16] = {};
        GetWindowTextA(PageItem(sheet.m_pPageWdt, 1043), buf, sizeof buf);
        EXPECT_STREQ(buf, "255");
        EXPECT_EQ(GetFocus(), PageItem(sheet.m_pPageWdt, 1043));
        EXPECT_EQ(Stored("WDT", "Timeout"), "5");
        // The LED edit was valid, yet it is not stored either: one page value out of range holds
        // back the whole save, until the second Enter writes both.
        EXPECT_EQ(Stored("WDT", "LED"), "1");
        platform::ui::input::key(w, VK_RETURN);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Stored("WDT", "Timeout"), "255");
    EXPECT_EQ(Stored("WDT", "LED"), "0");
}

TEST_F(HwsetupSheet, PagesNeverOpenedSaveWhatTheyLoaded) {
    Driver(1, 2);
    Store("DIN3", "Popedit", "kept as it was");
    Store("DIN3", "Buzzer", "1");
    CZR_PropertySheet sheet;
    sheet.SetTitle(kTitle);
    BoxScript script;
    script.Then(kTitle, [&](HWND w) { platform::ui::input::key(w, VK_RETURN); });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The page never got a window, so the save had no controls to read and had to write back the
    // values loaded from the store.
    EXPECT_EQ(sheet.m_pPageDIn3->m_hWnd, nullptr);
    EXPECT_EQ(Stored("DIN3", "Popedit"), "kept as it was");
    EXPECT_EQ(Stored("DIN3", "Buzzer"), "1");
}

} // namespace
