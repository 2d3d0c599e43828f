// hwsensors against a running simulator on a temporary machine.
#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test gets its own temporary machine directory, and every program is started with --machine
// pointing there, so the simulator and hwsensors meet in that directory. pid_ stays -1 unless a
// test starts the simulator.
class Hwsensors : public ::testing::Test {
protected:
    // Runs a program through the shell and returns its standard output and error as one text.
    // `code` gets the exit status, or -1 when the program could not be started or did not exit
    // normally.
    std::string run(const std::string& exe, const std::string& args, int* code = nullptr) {
        std::string cmd = exe + " --machine '" + machine_.dir().string() + "' " + args + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string text;
        std::array<char, 4096> buf;
        std::size_t n;
        while (p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
        int status = p ? ::pclose(p) : -1;
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return text;
    }
    // The child becomes the simulator, or leaves with 127 if that fails. The parent polls for the
    // socket file for up to 5 seconds (500 waits of 10 ms), because a reading taken earlier would
    // find no driver.
    void startSimulator() {
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            std::string dir = machine_.dir().string();
            ::execl(HWSIM_EXE, "hwsim", "--machine", dir.c_str(), "serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(machine_.dir() / "hwsim.sock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asks the simulator to stop and gives it about 3 seconds before killing it. Once the loop has
    // collected the child, the next waitpid returns -1 rather than 0, so the kill is skipped.
    void TearDown() override {
        if (pid_ <= 0) return;
        run(HWSIM_EXE, "stop");
        int status = 0;
        for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    // The search includes the newline before `start`, so only the beginning of a line matches, and
    // the very first line of the text is never found. The result has no newline; a missing line
    // gives an empty string.
    static std::string line(const std::string& text, const std::string& start) {
        auto at = text.find("\n" + start);
        if (at == std::string::npos) return "";
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    platform::testing::TempMachine machine_;
    pid_t pid_ = -1;
};

TEST_F(Hwsensors, PrintsEveryItemWithItsUnitLimitsAndState) {
    startSimulator();
    int code = -1;
    std::string out = run(HWSENSORS_EXE, "", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(line(out, "+3.3V:"), "+3.3V:           +3.296 V  (low = +2.976 V, high = +3.632 V)        monitored") << out;
    EXPECT_EQ(line(out, "-12V:"), "-12V:           -11.962 V  (low = -13.192 V, high = -10.814 V)      monitored") << out;
    EXPECT_EQ(line(out, "CPU Fan:"), "CPU Fan:         4500 rpm  (min = 2000 rpm)                         monitored") << out;
    EXPECT_EQ(line(out, "CPU Temp:"), "CPU Temp:         +47.0 C  (high = +75.0 C)                         monitored") << out;
    EXPECT_EQ(line(out, "DIN0:"), "DIN0:            inactive                                           not monitored") << out;
    EXPECT_NE(line(out, "Watchdog Timer:").find("(stopped)"), std::string::npos) << out;
    EXPECT_EQ(out.find("ALARM"), std::string::npos) << out;
}

TEST_F(Hwsensors, ShowsLatchedEventsAndUnmonitoredItems) {
    startSimulator();
    run(HWSIM_EXE, "set 12v 10.2");
    run(HWSIM_EXE, "monitor temp-cpu off");
    std::string out = run(HWSENSORS_EXE, "--watch --count 1");
    EXPECT_NE(line(out, "+12V:").find("+10.214 V"), std::string::npos) << out;
    EXPECT_NE(line(out, "+12V:").find("ALARM (event latched)"), std::string::npos) << out;
    EXPECT_NE(line(out, "CPU Temp:").find("not monitored"), std::string::npos) << out;
    EXPECT_EQ(line(out, "+5.0V:").find("ALARM"), std::string::npos) << out;
}

// No simulator is started here, so the open fails and TearDown has nothing to stop. `code` starts
// at 0 so that only a reported 1 can pass.
TEST_F(Hwsensors, SaysSoWhenNoDriverAnswers) {
    int code = 0;
    std::string out = run(HWSENSORS_EXE, "", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("does not answer"), std::string::npos) << out;
}

} // namespace
