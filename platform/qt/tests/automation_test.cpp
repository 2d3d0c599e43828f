// End to end: a program that links only the window layer, on a machine that chooses Qt, is driven
// through automation from this process exactly as under the headless backend.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

// Runs the message box demo as a separate process and steers it over a Unix socket. The parent
// learns from the child's piped output which backend was loaded, then polls the socket until the
// server and the box are there. A Client carries one JSON request and reply per line. The uictl
// program takes the screenshots in between, so the Client is dropped before them and made anew
// after. The click on Cancel ends the box, and the result is checked both in the output and in the
// exit status.
class Client {
public:
    // Connects once, in the constructor. A failure leaves fd_ at -1, so a caller who wants to
    // retry has to make a new Client.
    explicit Client(const std::filesystem::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // The newline ends a request, and dump() without indentation puts none inside it. The reply is
    // read byte by byte up to its own newline; text that does not parse gives a discarded value
    // instead of an exception.
    json ask(const json& request) {
        std::string line = request.dump() + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
        std::string reply;
        char c;
        while (::read(fd_, &c, 1) == 1 && c != '\n') reply += c;
        return json::parse(reply, nullptr, false);
    }

private:
    int fd_ = -1;
};

} // namespace

TEST(QtAutomation, DemoBoxIsReadAndCancelledThroughAutomationUnderQt) {
    platform::testing::TempMachine machine(platform::MachineSettings::defaultText() + "ui.backend = qt\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        // The child finds this test's settings, and so the Qt choice, through the machine
        // directory in its environment.
        setenv(platform::kMachineEnv, machine.dir().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(MSGBOX_DEMO_PATH, MSGBOX_DEMO_PATH, static_cast<char*>(nullptr));
        // Reached when execl fails; _exit leaves without running the parent's copied exit
        // handlers.
        _exit(127);
    }
    // With the parent's write end closed, fgets sees end of file once the child is gone instead of
    // blocking.
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    EXPECT_STREQ(line, "backend qt\n");

    // The socket's name carries the process id of the program, which execl keeps from the fork.
    auto socket = machine.dir() / ("ui-" + std::to_string(pid) + ".sock");
    std::unique_ptr<Client> client;
    // The demo prints its backend before it starts automation, so the socket may not exist yet.
    // 500 tries of 10 ms give it about five seconds.
    for (int i = 0; i < 500 && !(client && client->connected()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client = std::make_unique<Client>(socket);
    }
    ASSERT_TRUE(client && client->connected());

    json box;
    // The server answers before the demo has shown its box, so the request is repeated until the
    // reply says ok.
    for (int i = 0; i < 500; ++i) {
        box = client->ask({{"cmd", "get"}, {"window", "Reset Message"}});
        if (box.value("ok", false)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(box.value("ok", false)) << box.dump();
    std::vector<std::string> texts, buttons;
    for (const auto& c : box["window"]["children"]) {
        if (!c["visible"].get<bool>()) continue;
        (c["class"] == "STATIC" ? texts : buttons).push_back(c["text"].get<std::string>());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"All error states are cleared.", "Continue?"}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // What the box shows, as uictl saves it: the window, a control of it, and the whole screen. The
    // server answers one client at a time: this one steps aside meanwhile.
    client.reset();
    auto shot = [&](const std::string& target, const std::string& name) {
        auto file = machine.dir() / name;
        std::string cmd = std::string(UICTL) + " --socket '" + socket.string() + "' screenshot " + target + " --out '" +
                          file.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return QImage(QString::fromStdString(file.string()));
    };
    // The rectangle is left, top, right, bottom: the width is r[2] - r[0] and the height r[3] -
    // r[1]. It lives in box, so it outlasts the client.
    const auto& r = box["window"]["rect"];
    QImage window = shot("--window 'Reset Message'", "box.png");
    EXPECT_EQ(window.size(), QSize(r[2].get<int>() - r[0].get<int>(), r[3].get<int>() - r[1].get<int>()));
    QImage button = shot("--window 'Reset Message' --label Cancel", "cancel.png");
    EXPECT_GT(button.width(), 0);
    EXPECT_LT(button.width(), window.width());
    QImage screen = shot("", "screen.png");
    EXPECT_GT(screen.width(), window.width());
    // The box stands on the screen where its rectangle says: its caption's dark blue at its top left.
    QColor caption = screen.pixelColor(r[0].get<int>() + 5, r[1].get<int>() + 6);
    EXPECT_LT(caption.red(), 60) << caption.name().toStdString();
    EXPECT_GT(caption.blue(), 80) << caption.name().toStdString();
    // Offscreen no tray host shows an icon, so there is no tray to read back.
    std::string tray = std::string(UICTL) + " --socket '" + socket.string() + "' screenshot --tray --out '" +
                       (machine.dir() / "tray.png").string() + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(tray.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(machine.dir() / "tray.png"));
    client = std::make_unique<Client>(socket);
    ASSERT_TRUE(client->connected());
    auto cancel = client->ask({{"cmd", "get"}, {"window", "Reset Message"}, {"label", "Cancel"}});
    EXPECT_TRUE(cancel["window"]["focused"].get<bool>()); // the default button has the focus
    // Cancel is the second button, and the buttons' results count up from 5500, hence the 5501
    // below.
    EXPECT_EQ(client->ask({{"cmd", "click"}, {"window", "Reset Message"}, {"label", "Cancel"}})["ok"], true);

    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    EXPECT_STREQ(line, "result 5501\n");
    fclose(output);
    int status = 0;
    bool exited = false;
    // Polls without blocking, so that a demo that hangs fails the test after about five seconds.
    for (int i = 0; i < 500 && !exited; ++i) {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The second waitpid reaps the killed child before the assertion can leave the test.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
