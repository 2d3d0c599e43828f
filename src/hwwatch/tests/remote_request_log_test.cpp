// The request log: its line, newest first, at most 100 lines, the rewrite through a temporary
// file, and what a log that cannot be written does.
#include "remote_request_machine.h"

#include "platform/clock.h"
#include "platform/security.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace request_test;

namespace {

class RequestLogTest : public ::testing::Test, public RequestMachine {
protected:
    RequestLogTest() {
        // 29 March 2005, a Tuesday, 12:06.
        platform::setClock(std::make_shared<platform::VirtualClock>(0, platform::LocalTime{2005, 3, 2, 29, 12, 6, 0, 0}));
    }
    ~RequestLogTest() override { platform::setClock(nullptr); }
    static std::string Lines(int first, int last) {
        std::string s;
        for (int i = first; i <= last; ++i) s += "line " + std::to_string(i) + "\r\n";
        return s;
    }
};

TEST_F(RequestLogTest, TheLineNamesTimeStationAndRequest) {
    EXPECT_EQ(std::string(CRemoteRequest::FormatRequestLine(inet_addr("192.168.0.5"), 0x0102)),
              "2005/03/29  12:06  from:192.168.0.5  request:FORCE REBOOT");
    EXPECT_EQ(std::string(CRemoteRequest::FormatRequestLine(inet_addr("10.0.0.1"), 0x0203)),
              "2005/03/29  12:06  from:10.0.0.1  request:LOGOFF");
    EXPECT_EQ(std::string(CRemoteRequest::FormatRequestLine(0, 0x0004)),
              "2005/03/29  12:06  from:0.0.0.0  request:POWEROFF");
}

TEST_F(RequestLogTest, NewestFirstWithPlatformLineEnds) {
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0001);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:SHUTDOWN\r\n");
    request_.WriteRequestLog(inet_addr("192.168.0.6"), 0x0104);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.6  request:FORCE POWEROFF\r\n"
                         "2005/03/29  12:06  from:192.168.0.5  request:SHUTDOWN\r\n");
    EXPECT_EQ(TempFiles(), 0) << "the temporary file became the log";
}

TEST_F(RequestLogTest, AFullLogLosesItsOldestLine) {
    WriteLog(Lines(1, 100));
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0002);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:REBOOT\r\n" + Lines(1, 99));
    // A longer log (written by someone else) is cut back to 100 lines as well.
    WriteLog(Lines(1, 150));
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0002);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:REBOOT\r\n" + Lines(1, 99));
}

TEST_F(RequestLogTest, EmptyLinesAreDroppedButCountTowardsTheLinesKept) {
    // 97 lines, two empty ones, then line 98 as the 100th line: beyond the 99 that are read.
    WriteLog(Lines(1, 50) + "\r\n\r\n" + Lines(51, 98));
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0003);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:LOGOFF\r\n" + Lines(1, 97));
    // A last line without a line end, and lone line feeds, are read as lines too.
    WriteLog("a\nb");
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0003);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:LOGOFF\r\na\r\nb\r\n");
}

TEST_F(RequestLogTest, TheDefaultLogLivesBesideTheProgram) {
    CString name;
    ASSERT_TRUE(CRemoteRequest::GetProgramLogName(name));
    auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(name), (program.parent_path() / "REQUEST.LOG").string());
}

TEST_F(RequestLogTest, ALogThatCannotBeWrittenIsLeftAloneAndTheRequestStillRuns) {
    // The log's name is taken by a folder: nothing can be opened, nothing is left behind.
    std::filesystem::create_directory(log_);
    std::filesystem::path inside = log_ / "keep";
    std::ofstream(inside) << "x";
    EXPECT_EQ(request_.OnRemoteRequest(21, 0x0001, &io_, inet_addr("192.168.0.5")), REMOTE_REQUEST_DONE);
    EXPECT_EQ(platform::powerRecords().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(log_));
    EXPECT_TRUE(std::filesystem::exists(inside));
    EXPECT_EQ(TempFiles(), 0);
    // A folder that does not exist.
    request_.SetLogName((machine_.dir() / "missing" / "REQUEST.LOG").c_str());
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0001);
    EXPECT_FALSE(std::filesystem::exists(machine_.dir() / "missing"));
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(RequestLogTest, TheTemporaryFileIsMadeBesideTheLogSoThatItReplacesTheLogInOneStep) {
    // The machine's temporary folder plays no part: a file holding its name changes nothing.
    std::ofstream(machine_.dir() / "tmp") << "x";
    WriteLog("old\r\n");
    std::vector<std::filesystem::path> seen;
    request_.SetLogStepHook([&](int step) {
        if (step != REQUEST_LOG_STEP_CREATED) return;
        for (const auto& e : std::filesystem::directory_iterator(log_.parent_path()))
            if (e.path().extension() == ".tmp") seen.push_back(e.path());
    });
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0001);
    EXPECT_EQ(ReadLog(), "2005/03/29  12:06  from:192.168.0.5  request:SHUTDOWN\r\nold\r\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].filename().string().rfind("~es", 0), 0u) << seen[0];
    EXPECT_FALSE(std::filesystem::exists(seen[0]));
}

// A process killed at any step of an update leaves the old log or the new one, whole.
TEST_F(RequestLogTest, AProcessKilledAtAnyStepLeavesTheOldOrTheNewLog) {
    const std::string old = Lines(1, 100);
    const std::string updated = "2005/03/29  12:06  from:192.168.0.5  request:SHUTDOWN\r\n" + Lines(1, 99);
    struct Case {
        int step;
        const std::string* left;
    };
    const Case cases[] = {{REQUEST_LOG_STEP_CREATED, &old},
                          {REQUEST_LOG_STEP_WRITING, &old},
                          {REQUEST_LOG_STEP_WRITTEN, &old},
                          {REQUEST_LOG_STEP_REPLACED, &updated}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        WriteLog(old);
        pid_t child = fork();
        if (child == 0) {
            request_.SetLogStepHook([&](int step) {
                if (step == c.step) ::raise(SIGKILL);
            });
            request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0001);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child reached the step";
        EXPECT_EQ(ReadLog(), *c.left);
        // What a killed update leaves is a temporary file at most, never a broken log; the next
        // update goes through.
        for (const auto& e : std::filesystem::directory_iterator(log_.parent_path()))
            if (e.path().extension() == ".tmp") std::filesystem::remove(e.path());
    }
    request_.WriteRequestLog(inet_addr("192.168.0.5"), 0x0001);
    EXPECT_EQ(ReadLog().substr(0, 54), updated.substr(0, 54));
}

} // namespace
