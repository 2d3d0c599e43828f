// The SMART monitor: the rule arithmetic, and the check on the simulated disks behind the mirror
// controller with its list, records and log file.
#include "monitor_fixture.h"

#include <climits>
#include <fstream>
#include <sstream>

namespace monitor_test {
namespace {

// Texts of up to eight hex digits go wholly into the low part. In longer ones the last eight
// digits are the low part and those before them the high part: "00010000000A" splits into 0001 and
// 0000000A, giving 1 and 10. The empty text gives 0 in both.
TEST(SmartRules, HexTextsSplitByLength) {
    struct Case {
        const char* text;
        DWORD high, low;
    };
    for (const Case& c : {Case{"10", 0, 0x10}, Case{"FFFFFFFF", 0, 0xFFFFFFFF}, Case{"00010000000A", 1, 10},
                          Case{"123456789ABCDEF0", 0x12345678, 0x9ABCDEF0}, Case{"", 0, 0}}) {
        // Both start at 7, a value no case expects, so an output left unwritten fails, also for
        // the empty text, which expects zeros.
        DWORD high = 7, low = 7;
        SplitHex64(c.text, &high, &low);
        EXPECT_EQ(high, c.high) << c.text;
        EXPECT_EQ(low, c.low) << c.text;
    }
}

// A raw rule breaks when the raw number, without the bits set in the mask, reaches the threshold;
// a value rule breaks when the current value is at or below it. Raw bytes come lowest first: {1,
// 0, 0xFF, 0xFF, 0, 0} is 0xFFFF0001, the mask FFFF0000 leaves 1, and 1 reaches the threshold 1.
TEST(SmartRules, RawRulesCompareTheUnmaskedBitsAndValueRulesTheCurrentValue) {
    struct Case {
        const char* threshold;
        const char* mask;
        int rawFlag;
        BYTE value;
        std::array<BYTE, 6> raw;
        bool error;
    };
    const Case cases[] = {
        {"10", "0", 1, 100, {16, 0, 0, 0, 0, 0}, true},           // 16 >= 16
        {"10", "0", 1, 100, {15, 0, 0, 0, 0, 0}, false},
        {"1", "FFFF0000", 1, 100, {0, 0, 1, 0, 0, 0}, false},     // only the masked bits are set
        {"1", "FFFF0000", 1, 100, {1, 0, 0xFF, 0xFF, 0, 0}, true}, // the low 16 bits reach 1
        {"1", "FFFF0000", 1, 100, {0, 0, 0, 0, 1, 0}, true},      // raw bytes 4 and 5 take part
        {"100000000", "0", 1, 100, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, false}, // high part decides first
        {"20", "0", 0, 32, {}, true},                               // current value at the threshold
        {"20", "0", 0, 33, {}, false},
        {"100000000", "0", 0, 255, {}, true},                       // a high part always breaks a value rule
    };
    for (const Case& c : cases) {
        SmartRuleEntry e{};
        e.bAttrID = 9;
        e.nRawFlag = c.rawFlag;
        // Thresholds are hex texts, so "10" means 16 and "20" means 32. "100000000" has nine
        // digits and becomes high 1, low 0, which a raw value with high part 0 can't reach even
        // when its low part is 0xFFFFFFFF.
        SplitHex64(c.threshold, &e.dwThresholdHigh, &e.dwThresholdLow);
        SplitHex64(c.mask, &e.dwRawMaskHigh, &e.dwRawMaskLow);
        EXPECT_EQ(BreaksTableRule(e, c.value, c.raw.data()), c.error) << c.threshold << " " << c.mask << " " << int{c.value};
    }
}

class Smart : public MonitorTest {
protected:
    // Returns a reference into the simulated board, so an assignment through it changes what the
    // monitor reads from that disk. An id the disk lacks throws, which ends the test as a failure.
    board::Attribute& attribute(int disk, int id) {
        for (auto& a : board().disks[static_cast<size_t>(disk)].attributes)
            if (a.id == id) return a;
        throw std::runtime_error("no such attribute");
    }
    void start() {
        startBoard();
        startMonitor();
        // Log files go to the test's temporary machine directory, where the log test opens them.
        // The folder text ends with the slash.
        dlg_->m_strLogFolder = (machine_.dir().string() + "/").c_str();
    }
    std::vector<std::vector<std::string>> rows() {
        return platform::ui::windowInfo(GetDlgItem(dlg_->m_hWnd, IDC_SMART_LIST))->rows;
    }
    // The next pass checks at once.
    void checkNow() {
        // The largest count is above any polling period, so the next pass finds the check due
        // without running through the period.
        dlg_->m_nSmartPollCount = UINT_MAX;
        dlg_->MonitorCycle();
    }
    std::string model() { return board().disks[0].model; }
};

// Disk 0 is put exactly on the limit and disk 1 one above it, so the two list rows show both sides
// of the comparison. Reset clears the shown error but not the memory of what was recorded: the
// next pass raises the error again and adds no second record of code 17.
TEST_F(Smart, AnAttributeAtItsDriveThresholdIsAnErrorRecordedOncePerRunAndDisk) {
    attribute(0, 5).value = attribute(0, 5).threshold; // at the threshold: error
    attribute(1, 5).value = attribute(1, 5).threshold + 1; // one above: none
    start();
    dlg_->MonitorCycle(); // the first pass checks at once
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"0", model(), "Error"}));
    EXPECT_EQ(r[1][2], "No Error");
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_TRUE(enabled(IDC_RESET));
    std::vector<int> codes = recordedCodes();
    EXPECT_EQ(count(codes, 17), 1);
    // 0x111 is 0x100 + 17: the high byte names the action, the low byte the item.
    EXPECT_EQ(count(codes, 0x111), 1); // the engine lit the LED for the SMART item
    auto log = platform::readEventLog();
    ASSERT_FALSE(log.empty());
    // The mask keeps the 16-bit code and drops the severity and facility bits above it.
    EXPECT_EQ(log[0].eventId & 0xFFFFu, 17u);
    // One byte of id, two of flags, one each of value and worst, six raw bytes and a reserved one
    // make 12. Byte 0 is the id, here 5.
    ASSERT_EQ(log[0].data.size(), 12u);
    EXPECT_EQ(log[0].data[0], 5);
    EXPECT_EQ(dlg_->m_Event.RecordedFlags[17], 1);

    // Again after Reset: the error is back, the record is not.
    actOnWindow("Reset Message", [](HWND box) { platform::ui::input::click(GetDlgItem(box, 5500)); });
    // The window starts hidden, so it is shown before its button is clicked. The answer to the
    // message box is arranged before that click, which brings the box up.
    dlg_->ShowWindow(SW_SHOW);
    click(IDC_RESET);
    dlg_->MonitorCycle();
    EXPECT_EQ(dlg_->ErrorState, 1);
    EXPECT_EQ(count(recordedCodes(), 17), 1);
}

// With RAWFlag 1 and an empty mask the whole raw number counts: 2871 reaches 0xB00, 2000 does not.
// Both disks have the same model, so one rule covers them and only the raw values decide.
TEST_F(Smart, ATableRuleOfTheDisksModelComparesTheRawValue) {
    attribute(0, 9).raw = 2871;
    attribute(1, 9).raw = 2000;
    start();
    std::string entry = "SMART\\" + model() + "\\00";
    store(entry, "ID", "9");
    store(entry, "Name", "Power On Hours");
    store(entry, "Threshold", "B00"); // 2816
    store(entry, "RAWFlag", "1");
    store(entry, "RAWMask", "0");
    // A rule for the same attribute under another model stands beside the first, so the table
    // holds more than the matching entry.
    store("SMART\\Another Model\\00", "ID", "9");
    dlg_->LoadSmartTable(); // the table is read once at start
    checkNow();
    EXPECT_EQ(rows()[0][2], "Error");
    EXPECT_EQ(rows()[1][2], "No Error"); // the same model, below the rule
    auto log = platform::readEventLog();
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(log[0].strings.empty());
    // The name in the text is the one stored in the rule above.
    EXPECT_NE(log[0].strings[0].find("Attribute (9) Power On Hours"), std::string::npos) << log[0].strings[0];
}

// Polling is stored before the monitor starts because the first pass would otherwise check at
// once. The list's enabled state follows Flag, not Polling, and a changed Flag takes effect in the
// next pass without a restart.
TEST_F(Smart, PollingZeroEnablesTheListButNeverFillsIt) {
    startBoard();
    store("SMART", "Polling", "0");
    startMonitor();
    for (int k = 0; k < 3; ++k) dlg_->MonitorCycle();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(enabled(IDC_SMART_LIST));
    store("SMART", "Flag", "0");
    dlg_->MonitorCycle();
    EXPECT_FALSE(enabled(IDC_SMART_LIST));
}

// Polling 1 is a period of 60 passes. The count is compared before it is raised: the pass that
// finds 60 still only counts to 61, and the next one finds 61, checks and sets it back to 0.
TEST_F(Smart, ACheckComesEveryPeriodPlusTwoPasses) {
    start();
    store("SMART", "Polling", "1");
    dlg_->m_nSmartPollCount = 0;
    for (int k = 0; k < 61; ++k) dlg_->MonitorCycle(); // counter 0 .. 61
    EXPECT_EQ(dlg_->m_nSmartPollCount, 61u);
    dlg_->MonitorCycle(); // the 62nd pass checks
    EXPECT_EQ(dlg_->m_nSmartPollCount, 0u);
}

TEST_F(Smart, TheDailyLogStartsWithTheModelAndGetsABlockPerCheck) {
    start();
    store("SMART", "Logfile", "1");
    checkNow();
    checkNow();
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char name[64];
    std::snprintf(name, sizeof name, "%d%02d%02d_0.log", t.wYear, t.wMonth, t.wDay);
    // Binary mode keeps each "\r\n" as written, which the split below relies on.
    std::ifstream f(machine_.dir() / name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    std::stringstream all;
    all << f.rdbuf();
    std::string text = all.str();
    std::vector<std::string> lines;
    // Only text closed by "\r\n" becomes a line; an unfinished rest would not be counted.
    for (size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
        lines.push_back(text.substr(at, next - at));
    // The model line comes once; each of the two checks adds a blank line and 30 more, so 63 in
    // all, with the blanks at 1 and 32.
    ASSERT_EQ(lines.size(), 1u + 2 * 31);
    EXPECT_EQ(lines[0], model());
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[32], "");
    // hh:mm:ss, id 1 with flags 0x000B, value 100, worst 100, raw 0, reserved 0
    EXPECT_EQ(lines[2].substr(8), ",1,11,100,100,0,0,0,0,0,0,0");
}

TEST_F(Smart, AnUnwritableLogIsToldAtEveryCheckAndTheCheckGoesOn) {
    start();
    store("SMART", "Logfile", "1");
    // Nobody creates this folder, so opening the log file in it fails.
    dlg_->m_strLogFolder = (machine_.dir().string() + "/no such folder/").c_str();
    int boxes = 0;
    for (int k = 0; k < 2; ++k) {
        actOnWindow(
            "Error Message",
            [&boxes](HWND box) {
                ++boxes;
                platform::ui::input::click(GetDlgItem(box, 5500));
            },
            2);
        dlg_->ShowWindow(SW_SHOW);
        checkNow();
    }
    // The handler is armed before each check for two boxes.
    EXPECT_EQ(boxes, 2 * 2); // one per disk and check
    EXPECT_EQ(rows().size(), 2u);
}

} // namespace
} // namespace monitor_test
