// Remote stations' writes and power requests as the main window receives them, and the request log.
#include "monitor_fixture.h"

#include "remote_settings.h"

#include "platform/security.h"

#include <fstream>
#include <sstream>

namespace monitor_test {
namespace {

// Gives each request the same sender, so the "from:" part of a log line can be compared as fixed
// text.
class Station : public CMonitorRemote {
public:
    DWORD GetRequester() override { return inet_addr("192.168.0.5"); }
};

class RemoteRequest : public MonitorTest {
protected:
    // The dialog exists only after startMonitor, so the station and log folder are set afterwards.
    // Items 5 and 6 permit output switching, item 7 power requests; item 14 at "1" turns the
    // request log off.
    void SetUp() override {
        startBoard();
        startMonitor();
        dlg_->SetRemote(std::make_unique<Station>());
        dlg_->m_strLogFolder = (machine_.dir().string() + "/").c_str();
        for (int item : {5, 6, 7}) SetSetting("NETRAS", item, "1");
        SetSetting("NETRAS", 14, "0");
        SetSetting("NETRAS", 15, "0"); // several requests in a row: no limit
    }
    LRESULT ask(WPARAM word, LPARAM value) { return SendMessageA(dlg_->m_hWnd, WM_REMOTE_REQUEST, word, value); }
    std::vector<std::string> log() {
        // Binary mode keeps the CR for the check below. If there is no log file the result is
        // empty, which the test with logging off relies on.
        std::ifstream f(machine_.dir() / "REQUEST.LOG", std::ios::binary);
        std::vector<std::string> lines;
        std::string l;
        while (std::getline(f, l)) {
            EXPECT_FALSE(l.empty() || l.back() != '\r') << "lines end with CR LF";
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
    // Cuts off the time stamp, which differs from run to run. A line without the marker makes
    // substr throw.
    static std::string tail(const std::string& line) { return line.substr(line.find("  from:")); }
};

TEST_F(RemoteRequest, OutputsAreSwitchedWhenPermitted) {
    // Word 16 switches output 1 and word 15 output 0. The answer is 0 when done, 1 when the word
    // or value is refused and 3 when not permitted.
    EXPECT_EQ(ask(16, 1), 0);
    EXPECT_TRUE(boardState()["scenario"]["outputs"][1].get<bool>());
    EXPECT_EQ(ask(16, 0), 0);
    EXPECT_FALSE(boardState()["scenario"]["outputs"][1].get<bool>());
    EXPECT_EQ(ask(19, 1), 1); // the LED is never switched remotely
    EXPECT_EQ(ask(20, 1), 1);
    EXPECT_EQ(ask(22, 1), 1);
    SetSetting("NETRAS", 5, "0");
    SetSetting("NETRAS", 6, "0");
    EXPECT_EQ(ask(15, 1), 3);
    // Word 19 gave 1 above; without permission it gives 3, so the permission is checked first.
    EXPECT_EQ(ask(19, 1), 3);
    EXPECT_FALSE(boardState()["scenario"]["outputs"][0].get<bool>());
}

TEST_F(RemoteRequest, PowerRequestsAreLoggedNewestFirstAndCarriedOut) {
    EXPECT_EQ(ask(21, 0x0102), 0);
    EXPECT_EQ(ask(21, 0x0203), 0);
    EXPECT_EQ(ask(21, 0x0005), 1);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(tail(lines[0]), "  from:192.168.0.5  request:???");
    EXPECT_EQ(tail(lines[1]), "  from:192.168.0.5  request:LOGOFF");
    EXPECT_EQ(tail(lines[2]), "  from:192.168.0.5  request:FORCE REBOOT");
    // Only the sample's length matters: 10 characters of date, two spaces and 5 of time.
    EXPECT_EQ(lines[2].size(), std::string("2005/03/29  12:06").size() + tail(lines[2]).size());
    EXPECT_EQ(lines[2][4], '/');
    auto power = platform::powerRecords();
    // The unknown request left no power record. These records run oldest first, the log newest
    // first.
    ASSERT_EQ(power.size(), 2u);
    EXPECT_EQ(power[0].action, "reboot");
    EXPECT_TRUE(power[0].force);
    // EWX_REBOOT (2) together with EWX_FORCE (4).
    EXPECT_EQ(power[0].flags, 6u);
    EXPECT_EQ(power[1].action, "logoff");
    EXPECT_FALSE(power[1].force);
}

TEST_F(RemoteRequest, NotPermittedOrNotLogged) {
    SetSetting("NETRAS", 14, "1");
    EXPECT_EQ(ask(21, 0x0001), 0);
    EXPECT_TRUE(log().empty());
    SetSetting("NETRAS", 7, "0");
    EXPECT_EQ(ask(21, 0x0001), 3);
    // Still the one record from the unlogged request; the refused one added none.
    EXPECT_EQ(platform::powerRecords().size(), 1u);
}

TEST_F(RemoteRequest, TheLogKeepsTheHundredNewestLinesAndDropsEmptyOnes) {
    {
        // The inner scope closes the file, so all its lines are on disk before the request is
        // made.
        std::ofstream f(machine_.dir() / "REQUEST.LOG", std::ios::binary);
        f << "\r\n";
        for (int k = 1; k <= 100; ++k) f << "old " << k << "\r\n";
    }
    ask(21, 0x0004);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 99u); // the empty line counted towards the 99 and was dropped
    EXPECT_EQ(tail(lines[0]), "  from:192.168.0.5  request:POWEROFF");
    EXPECT_EQ(lines[1], "old 1");
    EXPECT_EQ(lines[98], "old 98");
}

} // namespace
} // namespace monitor_test
