// The road of an error to a remote station: the monitor's pass fills the status image, the Remote
// RAS server serves it on loopback, the station reads the error word.
#include "monitor_fixture.h"

#include "monitor_remote_ras.h"
#include "ras_station.h"
#include "remote_areas.h"
#include "remote_settings.h"

namespace monitor_test {
namespace {

class RemoteStation : public MonitorTest {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        startBoard();
        CZR_Registry defaults;
        defaults.CreateDefaultReg();
        SetSetting("NETRAS", NETRAS_FLAG, "1");
        SetSetting("NETRAS", NETRAS_INTERFACE, "127.0.0.1");
        SetSetting("NETRAS", NETRAS_PORT, "65535"); // + 1 wraps to 0: any free port
        SetSetting("NETRAS", NETRAS_FILTER, "0");
        startMonitor();
    }
    void TearDown() override {
        dlg_.reset();
        WSACleanup();
    }
    int port() {
        auto* remote = dynamic_cast<CMonitorRemoteRas*>(dlg_->m_pRemote.get());
        if (!remote) return 0;
        for (int i = 0; i < 1000 && remote->m_Ras.GetServerPort() == 0; ++i) Sleep(2);
        return remote->m_Ras.GetServerPort();
    }
    unsigned errorWord() {
        ras_test::Bytes reply = station_.Ask(port(), ras_test::Datagram(ras_test::Device(5, RAS_AREA_ERR, 0, 0, ras_test::kWords, 1)));
        EXPECT_GE(reply.size(), 50u);
        return reply.size() >= 50 ? ras_test::LE16(reply, 48) : 0xFFFFFFFFu;
    }
    ras_test::Station station_;
};

TEST_F(RemoteStation, SeesTheTwelveVoltErrorBitUntilReset) {
    ASSERT_NE(port(), 0);
    dlg_->MonitorCycle();
    EXPECT_EQ(errorWord(), 0u);
    set(2, 10200);
    dlg_->MonitorCycle();
    EXPECT_EQ(errorWord(), 1u << 3); // +12 V is bit 3
    set(2, 12000);
    dlg_->MonitorCycle();
    EXPECT_EQ(errorWord(), 1u << 3); // latched like the window's mark
}

TEST_F(RemoteStation, AnItemSwitchedOffIsNotForwarded) {
    store("VOLT", "Flag", "0");
    set(2, 10200);
    dlg_->MonitorCycle();
    EXPECT_EQ(errorWord(), 0u);
}

} // namespace
} // namespace monitor_test
