// The message box in its own process, read and answered through uictl as a person would.
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

// code is uictl's exit status, or -1 when it could not be started or did not exit normally. reply
// is a discarded JSON value when the output does not parse.
struct Result {
    int code;
    json reply;
};

// Runs uictl against the demo's process and parses the JSON line it prints.
Result uictl(const std::string& machine, pid_t pid, const std::string& args) {
    std::string cmd = std::string(UICTL) + " --json --machine '" + machine + "' --pid " + std::to_string(pid) + " " + args;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    // fgets takes at most 4095 characters at a time, so a longer reply line is joined from several
    // pieces.
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = p ? pclose(p) : -1;
    // With exceptions switched off in the parser, broken output reaches the caller's checks
    // instead of ending the test.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, json::parse(out, nullptr, false)};
}

// The same person's session on each window backend: headless, and Qt drawing offscreen.
class MsgboxEndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(MsgboxEndToEnd, UictlReadsTheBoxAndClicksCancel) {
    if (GetParam() == "qt" && !HAVE_QT_BACKEND) GTEST_SKIP() << "built without the Qt backend";
    platform::testing::TempMachine machine(platform::MachineSettings::defaultText() + "ui.backend = " + GetParam() + "\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SYSMON_MACHINE", machine.dir().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        dup2(out[1], STDOUT_FILENO);
        // The exec replaces the child's copy of the test; if it fails, _exit leaves without
        // running the destructors or exit handlers copied from the parent.
        close(out[0]);
        execl(MSGBOX_DEMO, MSGBOX_DEMO, static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held its own write end, the read below would block forever if the demo
    // ended without printing.
    close(out[1]);

    Result box = uictl(machine.dir(), pid, "--timeout 20000 wait --window 'Reset Message'");
    ASSERT_EQ(box.code, 0) << box.reply.dump();
    const json& w = box.reply["window"];
    EXPECT_EQ(w["text"], "Reset Message");
    std::vector<std::string> lines, buttons;
    for (const json& c : w["children"]) {
        // Controls the box keeps hidden must not count; the comparisons below also fix the order
        // of the visible ones.
        if (!c["visible"].get<bool>()) continue;
        if (c["class"] == "STATIC") lines.push_back(c["text"]);
        if (c["class"] == "BUTTON") buttons.push_back(c["text"]);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Reset the error state of all items?",
                                                "The outputs and the LED are switched off."}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel"}));

    Result cancel = uictl(machine.dir(), pid, "get --window 'Reset Message' --label Cancel");
    ASSERT_EQ(cancel.code, 0);
    // Button ids count from 5500, so the second button is 5501. It has the focus because the demo
    // sets m_nDefaultButton to 2.
    EXPECT_EQ(cancel.reply["window"]["id"], 5501);
    EXPECT_TRUE(cancel.reply["window"]["focused"].get<bool>());

    Result click = uictl(machine.dir(), pid, "click --window 'Reset Message' --label Cancel");
    EXPECT_EQ(click.code, 0) << click.reply.dump();

    // Bounded wait for the program to end by itself.
    int status = 0;
    pid_t done = 0;
    // 1000 rounds of 10 ms give the demo about ten seconds; waitpid returns 0 as long as it is
    // still running.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // Reaps the killed child, so that no zombie is left when FAIL returns from the test.
        waitpid(pid, &status, 0);
        FAIL() << "the demo did not end";
    }
    char text[64] = {};
    // The demo has ended, so its whole output is already in the pipe. The byte held back keeps the
    // zero terminator for the string comparison.
    ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    EXPECT_GT(n, 0);
    EXPECT_STREQ(text, "result 5501\n");
    ASSERT_TRUE(WIFEXITED(status));
    // 5501 is 21 x 256 + 125, so the status seen here is 125.
    EXPECT_EQ(WEXITSTATUS(status), 5501 & 0xFF); // a process's exit status keeps the low eight bits
}

INSTANTIATE_TEST_SUITE_P(Backends, MsgboxEndToEnd, ::testing::Values("headless", "qt"));

} // namespace
