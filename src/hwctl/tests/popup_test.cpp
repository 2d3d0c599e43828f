// The popup message window on the headless backend: layout in pixels, texts, timers, buzzer button.
#include "actions_fixture.h"

#include <protocols/smdriver.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ntddscsi.h>

namespace {

using actions::runFor;
using actions::store;

namespace ui = platform::ui;

// The control's rectangle in the dialog's client pixels. GetWindowRect answers in screen
// coordinates, and the RECT is mapped as its two corner points.
RECT clientRectOf(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Reads at most 127 characters; a control that gives no text leaves the zeroed buffer, so the
// result is an empty string.
std::string textOf(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

struct Size {
    int cx, cy;
    bool operator==(const Size&) const = default;
};
Size windowSize(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {r.right - r.left, r.bottom - r.top};
}
// A client rectangle starts at 0,0, so its right and bottom are the size without frame and
// caption.
Size clientSize(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return {r.right, r.bottom};
}

// Runs the message loop until cond holds; the virtual clock jumps from timer to timer, so the
// time it took is exact. Gives up after a bounded number of messages.
platform::Millis elapsedUntil(const std::function<bool()>& cond) {
    // The condition is tested before a message is taken, so one that already holds gives 0 with
    // nothing dispatched. A result of 0 therefore means no timer had to move the clock, and -1
    // means the condition was never met.
    platform::Millis start = platform::clock().now();
    MSG m;
    for (int i = 0; i < 1000 && !cond() && GetMessageA(&m, nullptr, 0, 0); ++i)
        if (!ui::preTranslate(m)) DispatchMessageA(&m);
    return cond() ? platform::clock().now() - start : -1;
}

class PopupTest : public actions::ActionsTest {
protected:
    explicit PopupTest(const std::string& settings = "") : ActionsTest(settings) {}
    // Runs before the base destructor, so the popup is gone before that one destroys the remaining
    // top-level windows and empties the queue, and while the machine still exists.
    ~PopupTest() override {
        popup_.reset();
        ui::setBackend(nullptr);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed
    // Create is reported, and the test goes on with whatever handle there is.
    HWND open() {
        popup_ = std::make_unique<CZR_PopupMesbox>();
        EXPECT_EQ(popup_->Create(), 1);
        return popup_->GetSafeHwnd();
    }
    std::unique_ptr<CZR_PopupMesbox> popup_;
};

TEST_F(PopupTest, CreatedWindowIsEmptyWithItsIconFontAndTimer) {
    HWND h = open();
    ASSERT_NE(h, nullptr);
    auto info = ui::windowInfo(h);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->shown);
    EXPECT_TRUE(info->exStyle & WS_EX_TOPMOST);
    EXPECT_EQ(clientSize(h), (Size{256, 64}));
    EXPECT_EQ(popup_->m_nTextWidth, 256);
    EXPECT_EQ(popup_->m_bShown, 1);
    // The eighteen line controls, 6000 to 6017, exist from the start and stay hidden until a line
    // is added.
    for (int id = 6000; id < 6018; ++id) EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, id))) << id;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, 1015)));
    RECT icon = clientRectOf(h, 1008);
    EXPECT_EQ(icon.left, 8);
    EXPECT_EQ(icon.top, 8);
    EXPECT_EQ(ui::iconName(ui::windowInfo(GetDlgItem(h, 1008))->icon), "hand");
    auto font = ui::fontInfo(ui::windowInfo(GetDlgItem(h, 6000))->font);
    ASSERT_TRUE(font);
    // A positive lfHeight asks for a cell height, not a character height. Weight 700 is bold and
    // character set 128 is Shift-JIS.
    EXPECT_EQ(font->lfHeight, 13);
    EXPECT_EQ(font->lfWeight, 700);
    EXPECT_EQ(font->lfCharSet, 128);
    EXPECT_STREQ(font->lfFaceName, "MS Sans Serif");
    EXPECT_EQ(textOf(h, 1015), "Buzzer Off");
    EXPECT_EQ(textOf(h, 1007), "Show this message after an hour");
    EXPECT_EQ(info->text, "Popup Message");
}

TEST_F(PopupTest, ThreeLinesGrowTheWindowSixteenPixelsEach) {
    store("VOLT", "Popedit", "%s Power Supply Error");
    HWND h = open();
    Size created = windowSize(h);
    // The frame's width is taken from the empty window, whose client area is 256 wide, so the
    // later checks do not depend on the backend's frame thickness.
    int frame = created.cx - 256;
    for (int item = 0; item < 3; ++item) {
        popup_->MakPopupMessageDialog(item, "VOLT");
        Size client = clientSize(h);
        // The width is the 40 pixels left of the text plus the text width of 256, and it does not
        // change with further lines. The height goes 80, 96, 112.
        EXPECT_EQ(client, (Size{296, 64 + 16 * (item + 1)}));
        EXPECT_EQ(windowSize(h), (Size{frame + 296, created.cy + 16 * (item + 1)}));
        RECT buzzer = clientRectOf(h, 1015), ok = clientRectOf(h, IDOK), check = clientRectOf(h, 1007);
        // 148 is half of the client width 296; the two buttons stand 10 pixels to either side of
        // it.
        EXPECT_EQ(buzzer.right, 148 - 10);
        EXPECT_EQ(ok.left, 148 + 10);
        EXPECT_EQ(buzzer.bottom, client.cy - 8);
        EXPECT_EQ(ok.bottom, client.cy - 8);
        EXPECT_EQ(buzzer.right - buzzer.left, ui::unitsToPixelsX(50));
        EXPECT_EQ(ok.bottom - ok.top, ui::unitsToPixelsY(14));
        EXPECT_EQ(check.left, 64);
        EXPECT_EQ(check.right, 256);
        // The lower controls move down with the bottom edge. With three lines the client height is
        // 112: the last line ends at 56, the check box takes 64 to 80 and the buttons end at 104.
        EXPECT_EQ(check.top, client.cy - 48);
        EXPECT_EQ(check.bottom, client.cy - 32);
    }
    for (int i = 0; i < 3; ++i) {
        RECT line = clientRectOf(h, 6000 + i);
        EXPECT_EQ(line.left, 40);
        EXPECT_EQ(line.top, 8 + 16 * i);
        EXPECT_EQ(line.right, 296);
        EXPECT_EQ(line.bottom, 24 + 16 * i);
        // m_rcLine holds the same client pixels as the control itself.
        EXPECT_EQ(popup_->m_rcLine[i].top, 8 + 16 * i);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, 6000 + i)));
    }
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, 6003)));
    EXPECT_EQ(textOf(h, 6002), "+12V Power Supply Error");
    EXPECT_EQ(popup_->m_nLineCount, 3);
    // Centred on the headless screen.
    RECT w{};
    // The whole window with its frame is centred, so the position has to follow each growth.
    GetWindowRect(h, &w);
    EXPECT_EQ(w.left, (1024 - (w.right - w.left)) / 2);
    EXPECT_EQ(w.top, (768 - (w.bottom - w.top)) / 2);
}

TEST_F(PopupTest, MoreThanEighteenLinesAreNotAdded) {
    store("FAN", "Popedit", "%s Fan Error");
    HWND h = open();
    Size created = windowSize(h);
    // The nineteenth call must change neither the count nor the height: there is no control after
    // 6017, whose top is 8 + 16 x 17 = 280.
    for (int i = 0; i < 19; ++i) popup_->MakPopupMessageDialog(6, "FAN");
    EXPECT_EQ(popup_->m_nLineCount, 18);
    EXPECT_EQ(windowSize(h).cy, created.cy + 18 * 16);
    EXPECT_EQ(clientRectOf(h, 6017).top, 8 + 16 * 17);
}

TEST_F(PopupTest, RedTextOnlyForTheLines) {
    HWND h = open();
    popup_->MakPopupMessageDialog(2, "VOLT");
    EXPECT_EQ(ui::textColor(GetDlgItem(h, 6000)), RGB(255, 0, 0));
    // Control 6017 is still hidden here, so the colour goes with the line controls and not with
    // the lines in use.
    EXPECT_EQ(ui::textColor(GetDlgItem(h, 6017)), RGB(255, 0, 0));
    EXPECT_NE(ui::textColor(GetDlgItem(h, IDOK)), RGB(255, 0, 0));
    EXPECT_NE(ui::textColor(GetDlgItem(h, 1007)), RGB(255, 0, 0));
}

// With no text stored for DIN2 the line is still counted and shown, only blank.
TEST_F(PopupTest, MissingPopeditStillAddsAnEmptyLine) {
    HWND h = open();
    popup_->MakPopupMessageDialog(12, "DIN2");
    EXPECT_EQ(popup_->m_nLineCount, 1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, 6000)));
    EXPECT_EQ(textOf(h, 6000), "");
}

// item picks the name put in for the placeholder; shown is the complete text expected in the line
// control.
struct TextCase {
    const char* name;
    const char* text;
    int item;
    const char* shown;
};

// Only %s and %S are placeholders; other percent signs stay as they are. The first placeholder
// takes the item's name and a later one becomes nothing. In "%%s" the first percent sign is kept
// and the remaining "%s" becomes "+3.3V". Item 18 has no name, so its placeholder vanishes.
const TextCase kTexts[] = {
    {"Replaced", "%s Power Supply Error", 1, "+5.0V Power Supply Error"},
    {"UpperCase", "%S Error", 2, "+12V Error"},
    {"TrailingPercent", "Load 100%", 0, "Load 100%"},
    {"OtherLetter", "%d items on %x", 0, "%d items on %x"},
    {"TwoPlaceholders", "%s and %s", 15, "Watchdog Timer and "},
    {"AdjacentPlaceholders", "%s%s!", 3, "-12V!"},
    {"DoublePercent", "%%s", 0, "%+3.3V"},
    {"NoPlaceholder", "Input DIN0", 10, "Input DIN0"},
    {"FanName", "%s Fan Error", 7, "Power Fan Error"},
    {"Empty", "", 4, ""},
    {"OutsideTable", "%s!", 18, "!"},
};

TEST_F(PopupTest, PlaceholderTable) {
    HWND h = open();
    for (const auto& c : kTexts) {
        // MakPopupMessage writes to the line at m_nLineCount without raising the count, so each
        // case overwrites control 6000. Only MakPopupMessageDialog moves on to the next line.
        popup_->MakPopupMessage(c.text, c.item);
        EXPECT_EQ(textOf(h, 6000), c.shown) << c.name;
    }
}

TEST_F(PopupTest, StoredTextIsCutToFiftyCharactersAndTheLineBufferNeverOverflows) {
    // 62 characters in all: the cut at 50 removes the placeholder too, so no item name appears.
    std::string stored = std::string(60, 'x') + "%s";
    store("TEMP", "Popedit", stored);
    HWND h = open();
    popup_->MakPopupMessageDialog(9, "TEMP");
    EXPECT_EQ(textOf(h, 6000), std::string(50, 'x'));
    // Called directly with a longer text, the display text stops at its 81 characters.
    std::string longText(200, 'y');
    popup_->MakPopupMessage(longText.c_str(), 9);
    char buffer[300] = {};
    // Control 6001, because the dialog call above has already counted one line.
    GetDlgItemTextA(h, 6001, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(81, 'y'));
}

// The mirror controller reports array state 3 on its SCSI port.
void mirrorAnswers(platform::testing::RecordingDevice& device, BYTE state) {
    device.addDevice("scsi1:");
    // Builds a zeroed reply of header and data. The state byte is written only when there is data
    // to hold it, which the probe's reply of length 0 has not.
    auto reply = [](ULONG code, ULONG length, BYTE state) {
        std::vector<BYTE> r(smdriver::kHeaderLength + length, 0);
        smdriver::writeReply(r, code, length);
        if (length > 4) r[smdriver::kHeaderLength + smdriver::array_status::kStatus] = state;
        return r;
    };
    constexpr DWORD kMiniport = IOCTL_SCSI_MINIPORT;
    // Replies are queued in the order they are asked for: the probe first, then the array status
    // that carries the state.
    device.queue(kMiniport, {ERROR_SUCCESS, reply(smdriver::answered(smdriver::Probe), 0, 0)}, "scsi1:");
    device.queue(kMiniport,
                 {ERROR_SUCCESS,
                  reply(smdriver::answered(smdriver::ArrayStatus), smdriver::kArrayStatusLength, state)},
                 "scsi1:");
}

TEST_F(PopupTest, MirrorLineShowsTheArrayState) {
    store("MIRROR", "Popedit", "Mirror Disk Error. Status is %s.");
    mirrorAnswers(device_, 3);
    HWND h = open();
    popup_->MakPopupMessageDialog(16, "MIRROR");
    EXPECT_EQ(textOf(h, 6000), "Mirror Disk Error. Status is ReBuild.");
    // The first message has used up its pair of replies, so the second needs a new one.
    mirrorAnswers(device_, 9); // a state without a text
    popup_->MakPopupMessage("Status %s", 16);
    EXPECT_EQ(textOf(h, 6001), "Status ");
}

TEST_F(PopupTest, OkWithTheHourBoxHidesForAnHourAndComesBackUnticked) {
    HWND h = open();
    popup_->MakPopupMessageDialog(1, "VOLT");
    CheckDlgButton(h, 1007, BST_CHECKED);
    ASSERT_TRUE(ui::input::click(GetDlgItem(h, IDOK)));
    // The click takes effect through the message loop, without any platform time passing.
    EXPECT_EQ(elapsedUntil([&] { return popup_->m_bShown == 0; }), 0);
    EXPECT_FALSE(IsWindowVisible(h));
    // The tick stays while the window is hidden and is cleared only when it comes back, after 60 x
    // 60 x 1000 ms.
    EXPECT_EQ(IsDlgButtonChecked(h, 1007), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(elapsedUntil([&] { return IsWindowVisible(h) != FALSE; }), 3600000);
    EXPECT_EQ(IsDlgButtonChecked(h, 1007), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(popup_->m_bShown, 1);
}

TEST_F(PopupTest, CloseBoxWithoutTheTickHidesForFiveSeconds) {
    HWND h = open();
    // Puts the close in the middle of a timer period. If the timer merely ran on, the window would
    // be back after 3500 ms instead of 5000.
    runFor(1500);
    ASSERT_TRUE(ui::input::close(h));
    EXPECT_EQ(elapsedUntil([&] { return popup_->m_bShown == 0; }), 0);
    EXPECT_FALSE(IsWindowVisible(h));
    // The timer starts again from the close, not from the last tick.
    EXPECT_EQ(elapsedUntil([&] { return IsWindowVisible(h) != FALSE; }), 5000);
    EXPECT_EQ(popup_->ChkShowWindow(SW_SHOW), 1);
}

TEST_F(PopupTest, ChkShowWindowLeavesAHiddenPopupHidden) {
    HWND h = open();
    ui::input::click(GetDlgItem(h, IDOK));
    // One millisecond is enough for the waiting click to be handled and far too short for the
    // five-second return.
    runFor(1);
    EXPECT_EQ(popup_->ChkShowWindow(SW_SHOW), 0);
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(PopupTest, BuzzerOffIsOfferedWithinFiveSecondsAndStopsTheBuzzer) {
    HWND h = open();
    BuzzerStartFlag = 1;
    HWND button = GetDlgItem(h, 1015);
    // Setting the flag does not enable the button at once; the popup notices it at its next timer
    // tick, here the first one after creation.
    EXPECT_EQ(elapsedUntil([&] { return IsWindowEnabled(button) != FALSE; }), 5000);
    ASSERT_TRUE(ui::input::click(button));
    EXPECT_EQ(elapsedUntil([&] { return BuzzerStartFlag == 0; }), 0);
    EXPECT_FALSE(IsWindowEnabled(button));
    // One more timer period shows that the tick does not offer the button again once the flag is
    // 0.
    runFor(5000);
    EXPECT_FALSE(IsWindowEnabled(button));
}

TEST_F(PopupTest, ClosePopupMsgboxDestroysTheWindowAndKeepsTheObject) {
    HWND h = open();
    popup_->ClosePopupMsgbox();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(popup_->GetSafeHwnd(), nullptr);
    popup_->MakPopupMessageDialog(1, "VOLT"); // no window: nothing to add to
    EXPECT_EQ(popup_->m_nLineCount, 0);
    // Two timer periods after the close: a timer left behind would fire here, with its window
    // gone.
    runFor(10000);
}

// One run of the width test: the machine settings choose the Windows version, dlgFrame the frame
// the backend reports, and expected is the text width in pixels.
struct WidthCase {
    const char* name;
    std::string settings;
    int dlgFrame;  // backend frame thickness
    int expected;
};

// Not built on PopupTest, since each case needs its own backend metrics, set before the popup is
// created.
class PopupWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PopupWidthTest, FiftyCharactersWidenTheLines) {
    const auto& c = GetParam();
    platform::testing::TempMachine machine(c.settings);
    machine.useVirtualClock();
    ui::FrameMetrics metrics;
    metrics.dlgFrameX = c.dlgFrame;
    ui::setBackend(std::make_shared<ui::HeadlessBackend>(metrics));
    store("VOLT", "Popedit", std::string(50, 'W'));
    {
        // The inner block destroys the popup while its backend and machine are still in place.
        CZR_PopupMesbox popup;
        ASSERT_EQ(popup.Create(), 1);
        HWND h = popup.GetSafeHwnd();
        int frame = windowSize(h).cx - clientSize(h).cx;
        popup.MakPopupMessageDialog(2, "VOLT");
        EXPECT_EQ(popup.m_nTextWidth, c.expected);
        // The client area adds the 40 pixels left of the text, so a text width of 600 gives 640.
        EXPECT_EQ(clientSize(h).cx, c.expected + 40);
        EXPECT_EQ(windowSize(h).cx, frame + c.expected + 40);
        RECT line = clientRectOf(h, 6000);
        EXPECT_EQ(line.right - line.left, c.expected);
    }
    ui::setBackend(nullptr);
}

// Lets GoogleTest print a case by its name in failure messages; it has to be in the namespace of
// WidthCase to be found.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

// Fifty characters take 600 pixels at 12 each on 5.1 and 6.1, and 550 at 11 each on the others;
// 6.0 belongs with 5.0, so the version is not a simple lower limit. With a frame of 3 the cap in
// the last case would be 640 - 6 - 40 = 594, which leaves 550 alone; the 600 of the two wider
// cases is not held to it.
const WidthCase kWidths[] = {
    {"Nt51", "os.platform = 2\nos.major = 5\nos.minor = 1\n", 3, 600},
    {"Nt50", "os.platform = 2\nos.major = 5\nos.minor = 0\n", 3, 550},
    {"Nt60", "os.platform = 2\nos.major = 6\nos.minor = 0\n", 3, 550},
    {"Nt61", "os.platform = 2\nos.major = 6\nos.minor = 1\n", 3, 600},
    {"Family95", "os.platform = 1\nos.major = 4\nos.minor = 10\n", 3, 550},
    // A thick frame lowers the cap below the text: 640 - 2 x 30 - 40.
    {"Family95CappedByFrame", "os.platform = 1\nos.major = 4\nos.minor = 10\n", 30, 540},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Popup, PopupWidthTest, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
