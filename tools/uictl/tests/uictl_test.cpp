// uictl against a machine where no program runs, and against a live program of this process.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <sys/wait.h>

using nlohmann::json;

namespace {

// Runs the uictl program through the shell and returns its exit code with its standard output
// parsed as JSON; the tests below compare both with what a missing, a headless and a live program
// should give. Each test makes its own temporary machine and passes its directory with --machine.
// Output that is not JSON becomes a discarded value instead of an exception, and a child that did
// not exit normally gives -1. The tests with a live program start automation in this process, so
// uictl has to run on another thread.
std::pair<int, json> run(const std::string& args) {
    FILE* p = popen((std::string(UICTL) + " " + args + " 2>/dev/null").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, json::parse(out, nullptr, false)};
}

TEST(UictlTest, NoProgramOnTheMachineIsAnErrorInJson) {
    platform::testing::TempMachine machine;
    auto [code, reply] = run("--machine '" + machine.dir().string() + "' --timeout 100 list");
    EXPECT_EQ(code, 1);
    // This must be fatal, since indexing a discarded value by key would throw.
    ASSERT_TRUE(reply.is_object());
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_NE(reply["error"].get<std::string>().find("no program answers"), std::string::npos);
}

TEST(UictlTest, AScreenshotOfAHeadlessProgramSaysThatNothingIsDrawn) {
    platform::testing::TempMachine machine;
    ASSERT_TRUE(platform::ui::startAutomation());
    auto file = machine.dir() / "shot.png";
    auto got = std::async(std::launch::async, [&] {
        return run("--machine '" + machine.dir().string() + "' --timeout 2000 screenshot --out '" + file.string() + "'");
    });
    // This thread only blocks here and handles no messages, so the refusal has to come without its
    // help.
    auto [code, reply] = got.get();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(reply.value("error", ""), "the headless backend draws nothing");
    // uictl opens the file only once it has a decoded picture, so an error leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(file));
    platform::ui::stopAutomation();
}

TEST(UictlTest, ReadsAndWaitsForWindowsOfALiveProgram) {
    platform::testing::TempMachine machine;
    platform::ui::DialogTemplate t;
    t.id = 9201;
    t.caption = "Live";
    // WS_VISIBLE matters: --window looks for the caption of a shown top-level window.
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.cx = 80;
    t.cy = 30;
    t.controls = {{7, "STATIC", "hello", WS_VISIBLE, 2, 2, 40, 8}};
    platform::ui::registerDialogTemplate(t);
    HWND w = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9201), nullptr, nullptr, 0);
    ASSERT_TRUE(platform::ui::startAutomation());
    std::string base = "--machine '" + machine.dir().string() + "' --timeout 2000 ";
    // uictl runs in its own process while this thread answers what the server asks of it.
    auto answer = [](auto f) {
        // The limit of 20000 is well above the 2000 ms given to uictl, so its own timeout ends the
        // run first.
        platform::ui::waitAnsweringSent([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        platform::clock().now() + 20000);
        return f.get();
    };
    auto got = answer(std::async(std::launch::async, [&] { return run(base + "get --window Live --id 7"); }));
    EXPECT_EQ(got.first, 0);
    EXPECT_EQ(got.second["window"]["text"], "hello");
    // uictl repeats the question until its 2000 ms are over, then prints the last refusal and
    // exits with 1.
    auto missing = answer(std::async(std::launch::async, [&] { return run(base + "wait --window Nobody"); }));
    EXPECT_EQ(missing.first, 1);
    EXPECT_FALSE(missing.second["ok"].get<bool>());
    platform::ui::stopAutomation();
    DestroyWindow(w);
}

} // namespace
