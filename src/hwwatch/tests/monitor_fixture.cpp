/*
 * Acts on windows from a timer and sends control commands to the running board. actOnWindow keeps
 * its request in globals that actOnBox checks every 10 ms, so a second call replaces a request
 * still pending.
 */
#include "monitor_fixture.h"

#include "client.h"

namespace monitor_test {

namespace {
std::function<void(HWND)> g_action;
std::string g_caption;
int g_times = 0;
HWND g_last = nullptr;

void CALLBACK actOnBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = platform::ui::findTopLevel(g_caption);
    // A box already acted on may still be on its way out.
    if (!box || box == g_last) return;
    // Noted before the action runs, so a tick during the action cannot take the same box again.
    g_last = box;
    if (--g_times <= 0) KillTimer(nullptr, id);
    g_action(box);
}
} // namespace

void actOnWindow(const std::string& caption, std::function<void(HWND)> action, int times) {
    g_caption = caption;
    g_action = std::move(action);
    g_times = times;
    g_last = nullptr;
    SetTimer(nullptr, 0, 10, actOnBox);
}

void MonitorTest::patch(const nlohmann::json& fragment) {
    std::string error;
    auto reply = hwsim::sendControl({{"cmd", "load"}, {"base", "current"}, {"scenario", fragment}}, error);
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_TRUE(reply) << error;
    ASSERT_TRUE(reply->value("ok", false)) << reply->dump();
}

nlohmann::json MonitorTest::boardState() {
    std::string error;
    auto reply = hwsim::sendControl({{"cmd", "state"}}, error);
    EXPECT_TRUE(reply) << error;
    return reply ? (*reply)["state"] : nlohmann::json{};
}

} // namespace monitor_test
