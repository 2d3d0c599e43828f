#include "monitor_fixture.h"

#include "client.h"

namespace monitor_test {

namespace {
std::function<void(HWND)> g_action;
std::string g_caption;

void CALLBACK actOnBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = platform::ui::findTopLevel(g_caption);
    if (!box) return;
    KillTimer(nullptr, id);
    g_action(box);
}
} // namespace

void actOnWindow(const std::string& caption, std::function<void(HWND)> action) {
    g_caption = caption;
    g_action = std::move(action);
    SetTimer(nullptr, 0, 10, actOnBox);
}

void MonitorTest::patch(const nlohmann::json& fragment) {
    std::string error;
    auto reply = hwsim::sendControl({{"cmd", "load"}, {"base", "current"}, {"scenario", fragment}}, error);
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
