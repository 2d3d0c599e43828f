// The viewer as the monitor starts it, against the board simulator, read through automation.
#include "mirror_state.h"
#include "viewer.h"

#include "platform/testing/temp_machine.h"
#ifdef MRVIEW_ON_QT
#include "platform/qt.h"
#include "platform/qt_ocr.h"
#endif

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Codes without a name of their own must keep their number in the text, as 9 gives "Unknown (9)",
// so an unexpected controller value stays visible.
TEST(MirrorTextsTest, StatesReadAsWords) {
    EXPECT_EQ(mrview::arrayText(0), "Mirrored");
    EXPECT_EQ(mrview::arrayText(3), "Rebuilding");
    EXPECT_EQ(mrview::arrayText(9), "Unknown (9)");
    // The type is weighed before the state: state 2 reads "Broken" for type 0 but "No Device" for
    // type 255.
    struct Disk {
        int type, state;
        const char* text;
    } disks[] = {{0, 0, "Good"}, {0, 1, "No Device"}, {0, 2, "Broken"}, {0, 7, "State 7"},
                 {1, 0, "CD-ROM"}, {254, 0, "Unknown Device"}, {255, 2, "No Device"}, {9, 0, "Type 9"}};
    for (const auto& d : disks) EXPECT_EQ(mrview::diskText(d.type, d.state), d.text) << d.type << "/" << d.state;
    EXPECT_EQ(mrview::activeText(1), "Slave");
    EXPECT_EQ(mrview::activeText(5), "Unknown (5)");
}

// Runs a shell command to its end and returns stdout and stderr together, so a tool's error text
// lands in the result. The exit status is dropped, and a failed popen gives an empty string.
std::string run(const std::string& cmd) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    if (p) pclose(p);
    return out;
}

// Each test gets its own machine folder with a simulator child process serving it; the tools are
// pointed at that folder by --machine.
class ViewerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = fork();
        ASSERT_GE(sim_, 0);
        if (sim_ == 0) {
            execl(HWSIM_EXE, "hwsim", "--machine", machine_.dir().c_str(), "serve", "--manual-clock", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit ends the child without running the exit
            // handlers or flushing the stdio buffers it inherited from the test process.
            _exit(127);
        }
        // Polls for up to about five seconds (500 times 10 ms), because the child needs time to
        // open its socket.
        for (int i = 0; i < 500 && !simAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(simAnswers()) << "hwsim serve did not come up";
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so a viewer left behind is killed here and
        // reported as a failure.
        if (pid_t viewer = viewerPid(); viewer > 0) {
            kill(viewer, SIGKILL);
            ADD_FAILURE() << "the viewer was still running";
        }
        // After a failed fork sim_ is -1, which waitpid takes as any child and kill as every
        // process it may signal.
        if (sim_ > 0) {
            hwsim("stop");
            int status = 0;
            for (int i = 0; i < 300 && waitpid(sim_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Once the loop has reaped the child, this call returns -1 and the kill is skipped. It
            // returns 0 only if the simulator is still running after about three seconds.
            if (waitpid(sim_, &status, WNOHANG) == 0) {
                kill(sim_, SIGKILL);
                waitpid(sim_, &status, 0);
            }
        }
    }
    // A successful connect is the test, since a socket file can exist with no process listening on
    // it.
    bool simAnswers() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (machine_.dir() / "hwsim.sock").c_str(), sizeof addr.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    std::string hwsim(const std::string& args) {
        return run(std::string(HWSIM_EXE) + " --machine '" + machine_.dir().string() + "' " + args);
    }
    json uictl(const std::string& args) {
        std::string out = run(std::string(UICTL) + " --json --machine '" + machine_.dir().string() + "' " + args);
        // With exceptions off, output that is not JSON becomes a discarded value, which fields()
        // turns into an empty map.
        return json::parse(out, nullptr, false);
    }
    // The viewer's value fields by control id.
    std::map<int, std::string> fields() {
        json reply = uictl("--timeout 20000 wait --window 'Mirror Disk Viewer'");
        std::map<int, std::string> out;
        if (!reply.is_object() || !reply.contains("window")) return out;
        for (const json& c : reply["window"]["children"]) out[c["id"].get<int>()] = c["text"].get<std::string>();
        return out;
    }
    // Bounded wait for the viewer's next refreshes to show `array`.
    std::map<int, std::string> waitForArray(const std::string& array) {
        std::map<int, std::string> f;
        for (int i = 0; i < 50; ++i) {
            f = fields();
            // Indexing adds an empty text for a missing id, so an empty reading simply does not
            // match and the loop goes on. After 50 tries the last reading is returned, and the
            // caller's expectations show what differed.
            if (f[mrview::kIdArray] == array) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return f;
    }
    // The viewer's process, from its automation socket in the machine; 0 when none lives.
    pid_t viewerPid() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(machine_.dir(), ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind("ui-", 0) != 0 || e.path().extension() != ".sock") continue;
            // For "ui-1234.sock" the text from position 3 is "1234.sock", and stol stops at the
            // dot, giving 1234.
            pid_t pid = static_cast<pid_t>(std::stol(name.substr(3)));
            // Signal 0 delivers nothing and only checks that the process exists, so a socket left
            // by an ended viewer is passed over.
            if (kill(pid, 0) == 0) return pid;
        }
        return 0;
    }

    // Built before SetUp and destroyed after TearDown, so the folder outlasts the simulator that
    // uses it.
    platform::testing::TempMachine machine_;
    pid_t sim_ = -1;
};

TEST_F(ViewerEndToEnd, ShowsTheMirrorAsTheBoardChangesAndEndsWithClose) {
    // On a machine whose wall clock stands still, every refresh shows its one time.
    std::ofstream(machine_.dir() / "machine.conf", std::ios::app) << "clock.wall = 2026-01-04 12:30:15\n";
    // Started exactly as the monitor's "MRVIEW" button does, from the viewer's folder.
    fs::path previous = fs::current_path();
    // The program name and ".\\" below are relative, so the working directory must be the viewer's
    // folder during the call. It is process-wide, hence restored straight after.
    fs::current_path(MRVIEW_DIR);
    INT_PTR started = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "mrview.exe", nullptr, ".\\", SW_SHOWNORMAL));
    fs::current_path(previous);
    // ShellExecute reports success by a value above 32; lower values are error codes.
    ASSERT_GT(started, 32);

    auto f = waitForArray("Mirrored");
    EXPECT_EQ(f[mrview::kIdArray], "Mirrored");
    EXPECT_EQ(f[mrview::kIdMaster], "Good");
    EXPECT_EQ(f[mrview::kIdSlave], "Good");
    EXPECT_EQ(f[mrview::kIdActive], "Both");
    EXPECT_EQ(f[mrview::kIdUpdated], "2026/01/04 12:30:15");

    hwsim("mirror --status reduced --slave broken --active 0");
    f = waitForArray("Reduced");
    EXPECT_EQ(f[mrview::kIdArray], "Reduced");
    EXPECT_EQ(f[mrview::kIdMaster], "Good");
    EXPECT_EQ(f[mrview::kIdSlave], "Broken");
    EXPECT_EQ(f[mrview::kIdActive], "Master");

    hwsim("mirror --present off");
    f = waitForArray("No Controller");
    EXPECT_EQ(f[mrview::kIdArray], "No Controller");
    EXPECT_EQ(f[mrview::kIdMaster], "-");

    // The same viewer process must find the controller again after it was gone.
    hwsim("mirror --present on --status rebuilding --slave good --active 1");
    f = waitForArray("Rebuilding");
    EXPECT_EQ(f[mrview::kIdSlave], "Good");
    EXPECT_EQ(f[mrview::kIdActive], "Slave");
    EXPECT_EQ(f[mrview::kIdUpdated], "2026/01/04 12:30:15");

    // Taken before the click, because the wait below needs the pid of a process that is about to
    // end.
    pid_t viewer = viewerPid();
    ASSERT_GT(viewer, 0);
    json closed = uictl("click --window 'Mirror Disk Viewer' --label Close");
    EXPECT_EQ(closed["ok"], true) << closed.dump();
    for (int i = 0; i < 500 && kill(viewer, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(kill(viewer, 0), 0) << "the viewer did not end";
}

#ifdef MRVIEW_ON_QT
// The viewer's window on the screen says what the model holds: every label and every state, read
// back from the pixels, as the board's mirror changes.
TEST_F(ViewerEndToEnd, EveryTextReadsBackFromThePixels) {
    if (!platform::qt::ocrAvailable())
        GTEST_SKIP() << "tesseract is not installed (scripts/setup.sh installs it)";
    // Qt reads this variable when its application object is created, so it is set before
    // install().
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::qt::install();
    struct Viewer : mrview::CMirrorViewDlg {
        // ShowWindow returns whether the window was visible before, 0 for a new one, so the
        // comparison accepts both answers and the result rests on CreateIndirect.
        BOOL Show() { return CreateIndirect(*m_indirect) && ShowWindow(SW_SHOW) >= 0; }
    } viewer;
    ASSERT_TRUE(viewer.Show());
    HWND w = viewer.m_hWnd;
    const std::pair<const char*, const char*> states[] = {
        {"", "Mirrored"},
        {"mirror --status reduced --slave broken --active 0", "Reduced"},
        {"mirror --present on --status rebuilding --slave good --active 1", "Rebuilding"}};
    for (auto [change, array] : states) {
        SCOPED_TRACE(array);
        if (*change) hwsim(change);
        // Refreshing directly avoids waiting for the timer; the flush then lets the window draw
        // before its pixels are read.
        viewer.Refresh();
        platform::qt::flush();
        char text[64] = {};
        GetDlgItemTextA(w, mrview::kIdArray, text, sizeof text);
        EXPECT_STREQ(text, array);
        EXPECT_EQ(platform::qt::unreadTexts(w), std::vector<std::string>{});
    }
    // The window is destroyed and its pending events flushed while its backend is still set.
    viewer.DestroyWindow();
    platform::qt::flush();
    platform::ui::setBackend(nullptr);
}
#endif

} // namespace
