// The automation socket's protocol, and the backend seam seeing every change of the model.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui = platform::ui;
using nlohmann::json;

namespace {

// Exercises the automation socket from the client's side, one JSON line out and one back, and
// checks the answers against a real dialog. The exchange blocks, so call() runs request() on a
// second thread while the test's thread, which owns the windows, answers the messages sent to it.
// The fixture starts the server once its dialog is filled and stops it before the dialog goes.
// Input asked for over the socket only lands in the owner's queue, so a test has to pump before it
// looks for the effect. The last test leaves the socket aside and puts in a backend that records
// what the model reports.
json request(const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = ui::automationSocketPath().string();
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    // A failed connection comes back as an object without "ok", so a test that reads that field as
    // a bool gets a type error instead of mistaking it for a refusal.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return json{{"connect", false}};
    }
    std::string out = line + "\n";
    (void)!::write(fd, out.data(), out.size());
    std::string in;
    char buf[4096];
    // A reply may arrive in pieces: reading goes on until a newline has come, and ends early when
    // the server closes or the read fails.
    ssize_t n;
    while (in.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0) in.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // Without a newline find() gives npos and the whole input is parsed. An empty reply makes
    // parse() throw, and the future in call() carries that exception to the test.
    return json::parse(in.substr(0, in.find('\n')));
}

// Asks from another thread while this one, the windows' owner, answers what it is sent.
json call(const std::string& line) {
    // The async policy matters: a deferred task would start only at get(), so wait_for() would
    // never report it ready. The captured line outlives the thread because call() does not return
    // before get().
    auto reply = std::async(std::launch::async, [&] { return request(line); });
    ui::waitAnsweringSent([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          platform::clock().now() + 20000);
    return reply.get();
}

// TRUE for WM_INITDIALOG lets the dialog manager set the first focus; 0 for the rest leaves those
// messages to its default handling.
INT_PTR CALLBACK quietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::DialogTemplate t;
        t.id = 9101;
        t.caption = "Remote";
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_CENTER;
        t.cx = 100;
        t.cy = 50;
        // Control 4 lacks WS_VISIBLE, so it can be found by its label yet must refuse a click. The
        // combo box does not sort, so "Normal" becomes index 0 and "ReBuild" index 1.
        t.controls = {{1, "BUTTON", "&OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 30, 40, 14},
                      {3, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 10, 10, 60, 40},
                      {4, "BUTTON", "Hidden", WS_TABSTOP, 60, 30, 30, 14}};
        ui::registerDialogTemplate(t);
        dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9101), nullptr, quietProc, 0);
        SendDlgItemMessageA(dlg, 3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Normal"));
        SendDlgItemMessageA(dlg, 3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ReBuild"));
        ASSERT_TRUE(ui::startAutomation());
    }
    void TearDown() override {
        ui::stopAutomation();
        DestroyWindow(dlg);
    }
    platform::testing::TempMachine machine;
    HWND dlg = nullptr;
};

TEST_F(AutomationTest, ListGetAndInputThroughTheOwnersQueue) {
    EXPECT_EQ(ui::automationSocketPath(), machine.dir() / ("ui-" + std::to_string(getpid()) + ".sock"));
    json list = call(R"({"cmd":"list"})");
    ASSERT_TRUE(list["ok"].get<bool>());
    ASSERT_EQ(list["windows"].size(), 1u);
    EXPECT_EQ(list["windows"][0]["text"], "Remote");

    // The button's text is "&OK": a label is matched without its mnemonic marker.
    json ok = call(R"({"cmd":"get","window":"Remote","label":"OK"})");
    ASSERT_TRUE(ok["ok"].get<bool>()) << ok.dump();
    EXPECT_EQ(ok["window"]["id"], 1);
    EXPECT_EQ(ok["window"]["class"], "BUTTON");
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, 1), &r);
    EXPECT_EQ(ok["window"]["rect"], json::array({r.left, r.top, r.right, r.bottom}));

    EXPECT_FALSE(call(R"({"cmd":"click","window":"Remote","label":"Hidden"})")["ok"].get<bool>());
    EXPECT_TRUE(call(R"({"cmd":"choose","window":"Remote","id":3,"item":"ReBuild"})")["ok"].get<bool>());
    // Nothing happened yet: the input waits in this thread's queue like a person's.
    EXPECT_EQ(SendDlgItemMessageA(dlg, 3, CB_GETCURSEL, 0, 0), CB_ERR);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(SendDlgItemMessageA(dlg, 3, CB_GETCURSEL, 0, 0), 1);

    // A hidden window (a monitor in the tray) is read as "list" lists it, but takes no input.
    ShowWindow(dlg, SW_HIDE);
    json hidden = call(R"({"cmd":"get","window":"Remote"})");
    ASSERT_TRUE(hidden["ok"].get<bool>()) << hidden.dump();
    EXPECT_FALSE(hidden["window"]["visible"].get<bool>());
    // A control of the hidden dialog can still be read by its id, while the click below fails
    // already at finding the window.
    EXPECT_EQ(call(R"({"cmd":"get","window":"Remote","id":1})")["window"]["id"], 1);
    EXPECT_EQ(call(R"({"cmd":"click","window":"Remote","id":1})")["error"],
              "no shown window with that caption");
    ShowWindow(dlg, SW_SHOW);

    // A disabled window, as an owner under a modal box, refuses input to every control of it.
    EnableWindow(dlg, FALSE);
    json refused = call(R"({"cmd":"click","window":"Remote","label":"OK"})");
    EXPECT_FALSE(refused["ok"].get<bool>());
    EXPECT_EQ(refused["error"], "not shown or not enabled");
    EXPECT_EQ(call(R"({"cmd":"choose","window":"Remote","id":3,"index":0})")["error"], "not shown or not enabled");
}

TEST_F(AutomationTest, BadRequestsGetAnErrorNotASilence) {
    EXPECT_FALSE(call("not json")["ok"].get<bool>());
    EXPECT_FALSE(call(R"([1,2])")["ok"].get<bool>());
    // "fly" is no command, but the missing window is what gets reported, so an unknown command
    // shows up here as a window error.
    EXPECT_EQ(call(R"({"cmd":"fly"})")["error"], "name a window: \"hwnd\" or \"window\"");
    EXPECT_EQ(call(R"({"cmd":"get","window":"Nobody"})")["error"], "no window with that caption");
    EXPECT_EQ(call(R"({"cmd":"click","window":"Nobody"})")["error"], "no shown window with that caption");
    EXPECT_EQ(call(R"({"cmd":"get","hwnd":1})")["error"], "no such window");
    EXPECT_EQ(call(R"({"cmd":"key","window":"Remote","key":"F13"})")["error"], "unknown key");
}

// A member of a shared machine's group reaches the socket, but the windows are their user's alone.
TEST_F(AutomationTest, AnotherUserIsRefusedEvenWhereTheSocketIsOpenToThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    // The string is built before the fork because the child must not allocate: another thread may
    // have held the heap's lock at that moment.
    std::string path = ui::automationSocketPath().string();
    ::chmod(machine.dir().c_str(), 0777);
    ::chmod(path.c_str(), 0666);
    pid_t child = fork();
    // The group is dropped before the user, since a process that has given up root may no longer
    // change its group.
    if (child == 0) {
        // Plain calls only: a forked child of a process with threads does nothing that may lock.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
        const char line[] = "{\"cmd\":\"list\"}\n";
        if (::write(fd, line, sizeof line - 1) != static_cast<ssize_t>(sizeof line - 1)) _exit(2);
        // The buffer starts zeroed and at most 511 bytes are read into it, so strstr() below finds
        // a terminator however long the reply is.
        char reply[512] = {};
        ssize_t n = 0, got;
        while (n < static_cast<ssize_t>(sizeof reply) - 1 &&
               (got = ::read(fd, reply + n, sizeof reply - 1 - static_cast<size_t>(n))) > 0)
            n += got;
        // _exit() skips the exit handlers and destructors the child inherited from the test
        // program.
        _exit(std::strstr(reply, "\"ok\":false") && std::strstr(reply, "permission denied") ? 0 : 1);
    }
    int status = 0;
    // This thread answers no sent messages while it waits here, so the refusal has to come without
    // help from the windows' owner.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: served, 2: could not connect, 3: could not become nobody";
    EXPECT_TRUE(call(R"({"cmd":"list"})")["ok"].get<bool>()); // its own user still is served
}

// A backend that records what the model tells it, as a renderer would.
class RecordingBackend : public ui::HeadlessBackend {
public:
    void windowChanged(HWND h, ui::Change c) override {
        std::lock_guard lock(mutex);
        changes.emplace_back(h, c);
    }
    void trayChanged(const ui::TrayIcon& icon, bool removed) override {
        std::lock_guard lock(mutex);
        // The tip is copied at the time of the call. For a removal it is still filled, because
        // Shell_NotifyIconA copies the icon before erasing it.
        tray.emplace_back(icon.tip, removed);
    }
    // Looks through the whole history, so it tells that a change was reported at some time, not
    // that it was the latest or came once.
    bool saw(HWND h, ui::Change c) {
        std::lock_guard lock(mutex);
        return std::find(changes.begin(), changes.end(), std::make_pair(h, c)) != changes.end();
    }
    std::mutex mutex;
    std::vector<std::pair<HWND, ui::Change>> changes;
    std::vector<std::pair<std::string, bool>> tray;
};

TEST_F(AutomationTest, BackendHearsOfEveryKindOfChange) {
    auto rec = std::make_shared<RecordingBackend>();
    // Set before the second dialog is created, or its Created and Shown would go to the earlier
    // backend.
    ui::setBackend(rec);
    HWND w = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9101), nullptr, quietProc, 0);
    HWND button = GetDlgItem(w, 1);
    EXPECT_TRUE(rec->saw(w, ui::Change::Created));
    EXPECT_TRUE(rec->saw(w, ui::Change::Shown));
    SetWindowTextA(button, "Apply");
    EXPECT_TRUE(rec->saw(button, ui::Change::Text));
    EnableWindow(button, FALSE);
    EXPECT_TRUE(rec->saw(button, ui::Change::State));
    MoveWindow(button, 1, 1, 20, 20, TRUE);
    EXPECT_TRUE(rec->saw(button, ui::Change::Geometry));
    SendDlgItemMessageA(w, 3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
    EXPECT_TRUE(rec->saw(GetDlgItem(w, 3), ui::Change::Content));
    NOTIFYICONDATAA nid{};
    nid.cbSize = NOTIFYICONDATAA_V1_SIZE;
    nid.hWnd = w;
    nid.uFlags = NIF_TIP;
    std::strcpy(nid.szTip, "tip");
    // Adding reports the icon with removed false and deleting reports it with true, which gives
    // the two pairs expected below. The number stays 0 from the zeroed record, so both calls mean
    // the same icon.
    Shell_NotifyIconA(NIM_ADD, &nid);
    Shell_NotifyIconA(NIM_DELETE, &nid);
    DestroyWindow(w);
    EXPECT_TRUE(rec->saw(button, ui::Change::Destroyed));
    EXPECT_EQ(rec->tray, (std::vector<std::pair<std::string, bool>>{{"tip", false}, {"tip", true}}));
    // Takes the recorder out before TearDown destroys the fixture's own dialog.
    ui::setBackend(nullptr);
}

} // namespace
