/*
 * Tests the modal message box by running it under a virtual clock and acting on it from inside its
 * own loop. Once a box's public fields are filled, run stores the caption and an action, starts a
 * thread timer and blocks in DoModal. The timer callback finds the box by that caption and hands
 * it to the action, which checks the controls and has to end the box by key, click or close, or
 * DoModal would not return. The last test instead opens the box from a timer handler of a modeless
 * window.
 */
#include "hwctl.h"

#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ui = platform::ui;

namespace {

// Runs `action` on the box once it is shown, from a timer of the thread running the modal loop.
std::function<void(HWND)> g_action;
std::string g_caption;

// Ticks every 10 ms until a window with the caption exists. The timer is killed before the action
// runs, so the action happens once even if it handles messages itself.
void CALLBACK actOnBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = ui::findTopLevel(g_caption);
    if (!box) return;
    KillTimer(nullptr, id);
    g_action(box);
}

class MsgboxTest : public ::testing::Test {
protected:
    void SetUp() override { machine.useVirtualClock(); }

    INT_PTR run(CZR_MdlMsgbox& box, std::function<void(HWND)> action) {
        g_caption = box.m_strTitle.str();
        g_action = std::move(action);
        // With no window the id passed here is ignored; the system picks one, and actOnBox gets it
        // as the id to kill.
        SetTimer(nullptr, 0, 10, actOnBox);
        return box.DoModal();
    }

    // Sets four labels whatever the count is. def counts from 1, and 0 means no default button.
    static void fill(CZR_MdlMsgbox& box, int count, int def) {
        static const char* labels[] = {"Yes", "No", "Cancel", "More", "Extra"};
        box.m_strMessage[0] = "Save changes to the registry?";
        box.m_strMessage[1] = " ";
        for (int i = 0; i < 4; ++i) box.m_strButton[i] = labels[i];
        box.m_strTitle = "Confirmation Message";
        box.m_nButtonCount = count;
        box.m_nDefaultButton = def;
    }

    static RECT rectOf(HWND box, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(box, id), &r);
        return r;
    }

    platform::testing::TempMachine machine;
};

// Screen rectangles of the created buttons for a box centred on the 1024 x 768 headless screen:
// box 357 x 131 at (333, 318), so c = 511; template button 1005 at 431..506 (w 75, h 37), gap 10.
TEST_F(MsgboxTest, ButtonRowsFollowTheLayoutTableAndEscapeGivesTwo) {
    // The first left edge is c less half of count button widths, without the gaps; each further
    // button starts 75 + 10 = 85 to the right. For three buttons: 511 - 112 = 399, then 484 and
    // 569.
    struct Case {
        int count;
        std::vector<std::pair<LONG, LONG>> edges;
    };
    const Case cases[] = {
        {1, {{474, 549}}},
        {2, {{436, 511}, {521, 596}}},
        {3, {{399, 474}, {484, 559}, {569, 644}}},
        {4, {{361, 436}, {446, 521}, {531, 606}, {616, 691}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CZR_MdlMsgbox box;
        fill(box, c.count, 1);
        INT_PTR r = run(box, [&](HWND dlg) {
            RECT frame{};
            GetWindowRect(dlg, &frame);
            EXPECT_EQ(frame.left, 333);
            EXPECT_EQ(frame.right - frame.left, 357);
            RECT tmpl = rectOf(dlg, 1005);
            EXPECT_EQ(tmpl.left, 431);
            EXPECT_EQ(rectOf(dlg, 1006).left - tmpl.right, 10);
            for (int i = 0; i < c.count; ++i) {
                RECT b = rectOf(dlg, 5500 + i);
                EXPECT_EQ(std::make_pair(b.left, b.right), c.edges[static_cast<size_t>(i)]) << "button " << i + 1;
                EXPECT_EQ(b.top, tmpl.top);
                EXPECT_EQ(b.bottom, tmpl.bottom);
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 5500 + i)));
            }
            // Buttons are made only up to the count, and the two template buttons that give the
            // size and the gap stay hidden.
            EXPECT_EQ(GetDlgItem(dlg, 5500 + c.count), nullptr);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 1005)));
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 1006)));
            ui::input::key(dlg, VK_ESCAPE);
        });
        EXPECT_EQ(r, IDCANCEL);
    }
}

// Counts outside 1 to 4 and indexes outside 0 to count - 1 are refused without touching the
// outputs, which keep their -7. In the valid call button 0 would take 30 to 50, so button 1 starts
// 5 further, at 55.
TEST_F(MsgboxTest, GetButtonPointWritesNothingOutsideItsRange) {
    CZR_MdlMsgbox box;
    RECT boxRect{0, 0, 100, 50}, b1{10, 0, 30, 10}, b2{35, 0, 55, 10};
    const std::pair<int, int> refused[] = {{0, 0}, {5, 0}, {2, 2}, {1, -1}};
    for (auto [count, index] : refused) {
        LONG l = -7, r = -7;
        box.GetButtonPoint(count, index, &l, &r, boxRect, b1, b2);
        EXPECT_EQ(l, -7);
        EXPECT_EQ(r, -7);
    }
    LONG l = 0, r = 0;
    box.GetButtonPoint(2, 1, &l, &r, boxRect, b1, b2); // c = 50, w = 20, gap = 5
    EXPECT_EQ(l, 55);
    EXPECT_EQ(r, 75);
}

// m_nDefaultButton counts from 1 and the control ids from 5500, so default 2 is 5501. Enter
// returns that id and not IDCANCEL, although the label reads Cancel.
TEST_F(MsgboxTest, DefaultButtonTwoHasStyleAndFocusAndEnterGives5501) {
    CZR_MdlMsgbox box;
    fill(box, 2, 2);
    box.m_strButton[0] = "OK";
    box.m_strButton[1] = "Cancel";
    INT_PTR r = run(box, [](HWND dlg) {
        HWND cancel = GetDlgItem(dlg, 5501), ok = GetDlgItem(dlg, 5500);
        EXPECT_EQ(GetFocus(), cancel);
        EXPECT_EQ(GetWindowLongA(cancel, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
        EXPECT_EQ(GetWindowLongA(ok, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
        // Every show puts the default back, whatever happened to the focus in between.
        SetFocus(ok);
        ShowWindow(dlg, SW_HIDE);
        ShowWindow(dlg, SW_SHOW);
        EXPECT_EQ(GetFocus(), cancel);
        ui::input::key(dlg, VK_RETURN);
    });
    EXPECT_EQ(r, 5501);
}

// The result is the control id, 5500 plus the zero-based position, whatever the label says.
TEST_F(MsgboxTest, EachButtonEndsTheBoxWithItsNumber) {
    for (int count = 1; count <= 4; ++count) {
        for (int k = 1; k <= count; ++k) {
            SCOPED_TRACE(std::to_string(count) + " buttons, button " + std::to_string(k));
            CZR_MdlMsgbox box;
            fill(box, count, 1);
            std::string label = box.m_strButton[k - 1].str();
            INT_PTR r = run(box, [&](HWND dlg) {
                char text[32];
                GetWindowTextA(GetDlgItem(dlg, 5500 + k - 1), text, sizeof text);
                EXPECT_EQ(label, text);
                ui::input::click(GetDlgItem(dlg, 5500 + k - 1));
            });
            EXPECT_EQ(r, 5500 + k - 1);
        }
    }
}

// IDCANCEL comes back even though the box has just one OK button, so a caller can't take the
// result to be one of the button ids.
TEST_F(MsgboxTest, CloseBoxGivesTwoAndTextsReachTheBox) {
    CZR_MdlMsgbox box;
    fill(box, 1, 1);
    box.m_strButton[0] = "OK";
    box.m_strTitle = "Error Message";
    box.m_strMessage[0] = "The system monitor driver not found.";
    box.m_strMessage[1] = "Install the latest driver.";
    INT_PTR r = run(box, [](HWND dlg) {
        char text[64];
        GetDlgItemTextA(dlg, 5001, text, sizeof text);
        EXPECT_STREQ(text, "The system monitor driver not found.");
        GetDlgItemTextA(dlg, 5002, text, sizeof text);
        EXPECT_STREQ(text, "Install the latest driver.");
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 5500));
        ui::input::close(dlg);
    });
    EXPECT_EQ(r, IDCANCEL);
}

// A count of 6 is cut to 4, so the ids stop at 5503. With default 0 each button keeps the plain
// push style.
TEST_F(MsgboxTest, MoreThanFourButtonsMakeFourAndNoDefaultMovesNoFocus) {
    CZR_MdlMsgbox box;
    fill(box, 6, 0);
    INT_PTR r = run(box, [](HWND dlg) {
        EXPECT_NE(GetDlgItem(dlg, 5503), nullptr);
        EXPECT_EQ(GetDlgItem(dlg, 5504), nullptr);
        for (int id = 5500; id <= 5503; ++id) {
            EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
        }
        ui::input::click(GetDlgItem(dlg, 5503));
    });
    EXPECT_EQ(r, 5503);
}

// A modeless window whose first timer tick asks a question: its second timer keeps running
// inside the box's loop, and ends the box after ten ticks.
class TickerWindow : public CDialog {
public:
    TickerWindow() {
        HandleTimer([this](UINT_PTR id) {
            if (id == 1) {
                // DoModal below handles messages, so a timer 1 left running would tick again after
                // another second and open a second box from inside this handler.
                KillTimer(1);
                CZR_MdlMsgbox box;
                box.m_strMessage[0] = "Reset?";
                box.m_strButton[0] = "OK";
                box.m_strButton[1] = "Cancel";
                box.m_strTitle = "Reset Message";
                box.m_nButtonCount = 2;
                box.m_nDefaultButton = 1;
                result = box.DoModal();
                endedAt = platform::clock().now();
                PostQuitMessage(0);
            } else if (++ticks == 10) {
                ui::input::key(ui::findTopLevel("Reset Message"), VK_ESCAPE);
            }
        });
    }
    BOOL OnInitDialog() override {
        SetTimer(1, 1000);
        SetTimer(2, 500);
        return TRUE;
    }
    INT_PTR result = 0;
    int ticks = 0;
    platform::Millis endedAt = 0;
};

TEST_F(MsgboxTest, ModalBoxInsideATimerHandlerKeepsTheWindowsTimersRunning) {
    ui::DialogTemplate t;
    t.id = 60001;
    t.caption = "Ticker";
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.cx = 100;
    t.cy = 40;
    ui::registerDialogTemplate(t);
    // Taken before Create, because OnInitDialog starts both timers there.
    platform::Millis start = platform::clock().now();
    TickerWindow w;
    ASSERT_TRUE(w.Create(60001));
    MSG m;
    // WM_QUIT from the timer handler makes GetMessageA return 0. Messages that preTranslate has
    // consumed must not be dispatched as well.
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (!ui::preTranslate(m)) DispatchMessageA(&m);
    }
    EXPECT_EQ(w.result, IDCANCEL);
    EXPECT_EQ(w.ticks, 10);
    // Timer 2 ticked at 500, 1000 (before the box), then eight more times inside the box's loop.
    EXPECT_EQ(w.endedAt - start, 5000);
    w.DestroyWindow();
}

} // namespace
