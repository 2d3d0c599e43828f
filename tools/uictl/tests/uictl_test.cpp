// uictl against a machine where no program runs, and against a live program of this process: what a
// person reads by default, and the program's own replies with --json.
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Output {
    int code = -1;
    std::string out, err;
    json reply() const { return json::parse(out, nullptr, false); }
};

Output run(const std::string& args, const fs::path& errFile) {
    FILE* p = popen((std::string(UICTL) + " " + args + " 2>'" + errFile.string() + "'").c_str(), "r");
    Output r;
    std::array<char, 4096> buf{};
    while (p && fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    int status = p ? pclose(p) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream err;
    err << std::ifstream(errFile).rdbuf();
    r.err = err.str();
    return r;
}

TEST(UictlTest, NoProgramOnTheMachineIsOneLineOnStderrOrAnErrorInJson) {
    platform::testing::TempMachine machine;
    std::string base = "--machine '" + machine.dir().string() + "' --timeout 100 ";
    Output readable = run(base + "list", machine.dir() / "err");
    EXPECT_EQ(readable.code, 1);
    EXPECT_EQ(readable.out, "");
    EXPECT_EQ(readable.err, "uictl: no program answers on " + machine.dir().string() + "\n");
    Output asJson = run(base + "list --json", machine.dir() / "err");
    EXPECT_EQ(asJson.code, 1);
    json refusal{{"ok", false}, {"error", "no program answers on " + machine.dir().string()}};
    EXPECT_EQ(asJson.out, refusal.dump() + "\n");
    EXPECT_EQ(run(base + "programs", machine.dir() / "err").out,
              "no program can be driven on the machine " + machine.dir().string() + "\n");
    EXPECT_EQ(run(base + "--json programs", machine.dir() / "err").out, "");
}

// A process that has ended is said at once, whether its parent reaped it or not yet, instead of
// waiting the whole timeout for a socket that will never come.
TEST(UictlTest, AProcessThatHasEndedIsSaidAtOnce) {
    platform::testing::TempMachine machine;
    for (bool reaped : {true, false}) {
        SCOPED_TRACE(reaped ? "reaped" : "not reaped yet");
        pid_t pid = fork();
        if (pid == 0) _exit(0);
        siginfo_t ended{};
        if (reaped)
            waitpid(pid, nullptr, 0);
        else
            waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT); // ended, left unreaped
        std::string base =
            "--machine '" + machine.dir().string() + "' --timeout 5000 --pid " + std::to_string(pid);
        Output said = run(base + " list", machine.dir() / "err");
        EXPECT_EQ(said.code, 1);
        EXPECT_EQ(said.err, "uictl: process " + std::to_string(pid) + " does not run (it has ended)\n");
        if (!reaped) waitpid(pid, nullptr, 0);
    }
}

// A dialog of this process served on the automation socket; uictl runs in its own process while
// this thread answers what the server asks of it.
class UictlLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::DialogTemplate t;
        t.id = 9201;
        t.caption = "Live";
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        t.cx = 120;
        t.cy = 60;
        t.controls = {{7, "STATIC", "two\nlines", WS_VISIBLE, 2, 2, 40, 16},
                      {1, "BUTTON", "&OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 40, 40, 14},
                      {3, "COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 2, 20, 50, 40},
                      {8, "EDIT", "", WS_VISIBLE | WS_TABSTOP, 60, 20, 40, 12},
                      {4, "BUTTON", "Hidden", WS_TABSTOP, 2, 40, 40, 14},
                      {9, UPDOWN_CLASSA, "", WS_VISIBLE, 100, 20, 10, 12},
                      {10, WC_LISTVIEWA, "", WS_VISIBLE | LVS_REPORT, 2, 60, 110, 40}};
        platform::ui::registerDialogTemplate(t);
        dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9201), nullptr, nullptr, 0);
        SendDlgItemMessageA(dlg, 3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Normal"));
        SendDlgItemMessageA(dlg, 3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("ReBuild"));
        SendDlgItemMessageA(dlg, 9, UDM_SETRANGE32, 1, 60);
        SendDlgItemMessageA(dlg, 9, UDM_SETPOS32, 0, 30);
        std::string columns[] = {"Item", "Value"};
        for (int i = 0; i < 2; ++i) {
            LVCOLUMNA col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.cx = 50;
            col.pszText = columns[i].data();
            SendDlgItemMessageA(dlg, 10, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&col));
        }
        std::string cells[] = {"+12V", "11.95 V"};
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.pszText = cells[0].data();
        SendDlgItemMessageA(dlg, 10, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = cells[1].data();
        SendDlgItemMessageA(dlg, 10, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
        NOTIFYICONDATAA nid{};
        nid.cbSize = NOTIFYICONDATAA_V1_SIZE;
        nid.hWnd = dlg;
        nid.uID = 5;
        nid.uFlags = NIF_TIP | NIF_MESSAGE;
        nid.uCallbackMessage = WM_APP;
        std::strcpy(nid.szTip, "Live tip");
        Shell_NotifyIconA(NIM_ADD, &nid);
        ASSERT_TRUE(platform::ui::startAutomation());
    }
    void TearDown() override {
        platform::ui::stopAutomation();
        NOTIFYICONDATAA nid{};
        nid.cbSize = NOTIFYICONDATAA_V1_SIZE;
        nid.hWnd = dlg;
        nid.uID = 5;
        Shell_NotifyIconA(NIM_DELETE, &nid);
        DestroyWindow(dlg);
    }
    // Waits 2 s unless `args` have their own --timeout.
    Output uictl(const std::string& args) {
        std::string timeout = args.find("--timeout") != std::string::npos ? "" : "--timeout 2000 ";
        auto f = std::async(std::launch::async, [&] {
            return run("--machine '" + machine.dir().string() + "' " + timeout + args, machine.dir() / "err");
        });
        platform::ui::waitAnsweringSent([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        platform::clock().now() + 20000);
        return f.get();
    }
    platform::testing::TempMachine machine;
    HWND dlg = nullptr;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST_F(UictlLiveTest, EveryCommandAnswersAPersonInTablesAndLines) {
    std::string pid = std::to_string(getpid());
    struct Case {
        std::string args;
        int code;
        std::vector<std::string> lines; // each a pattern some line of stdout matches whole
        std::string err;
    };
    const std::string windowsHeader = "HWND +PARENT +ID +CLASS +STATE +TEXT";
    const std::vector<Case> cases = {
        {"list", 0, {windowsHeader, R"(\d+ +- +0 +#32770 +shown +Live)"}, ""},
        {"list --all",
         0,
         {windowsHeader, R"(\d+ +\d+ +7 +STATIC +shown +two\\nlines)",
          R"(\d+ +\d+ +4 +BUTTON +hidden +Hidden)"},
         ""},
        {"get --window Live --id 3",
         0,
         {"class: COMBOBOX", "id: 3", "state: shown", R"(items: Normal \| ReBuild)", "selection: none",
          R"(rect: \d+,\d+ \d+x\d+)"},
         ""},
        {"get --window Live",
         0,
         {"text: Live", "parent: -", "children: 7", "  " + windowsHeader,
          R"(  \d+ +\d+ +1 +BUTTON +shown,focused +&OK)"},
         ""},
        {"get --window Live --id 9", 0, {"class: msctls_updown32", R"(range: 1\.\.60)", "position: 30"}, ""},
        {"get --window Live --id 10", 0, {"rows: 1", "  Item +Value", R"(  \+12V +11\.95 V)"}, ""},
        {"wait --window Live --label OK", 0, {"id: 1", "class: BUTTON", "text: &OK"}, ""},
        {"tray", 0, {"HWND +ID +ICON +TIP", R"(\d+ +5 +- +Live tip)"}, ""},
        {"programs", 0, {"PID +PROGRAM +WINDOW", pid + " +uictl_tests +Live"}, ""},
        {"click --window Live --label OK", 0, {"ok"}, ""},
        {"type --window Live --id 8 --text 42", 0, {"ok"}, ""},
        {"choose --window Live --id 3 --item ReBuild", 0, {"ok"}, ""},
        {"key --window Live --key enter", 0, {"ok"}, ""},
        {"spin --window Live --id 9 --delta -2", 0, {"ok"}, ""},
        {"close --window Live", 0, {"ok"}, ""},
        {"tray-dblclick", 0, {"ok"}, ""},
        // Errors: nothing on stdout, one line on stderr.
        {"click --window Live --id 4", 1, {}, "uictl: not shown or not enabled\n"},
        {"get --window Nobody", 1, {}, "uictl: no window with that caption\n"},
        {"--timeout 200 wait --window Live --id 4", 1, {}, "uictl: not shown within 200 ms\n"},
        {"choose --window Live --id 3 --item Other", 1, {}, "uictl: no such row\n"},
        {"screenshot --out '" + (machine.dir() / "shot.png").string() + "'",
         1,
         {},
         "uictl: the headless backend draws nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Output r = uictl(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> got = lines(r.out);
        if (c.lines.empty()) {
            EXPECT_EQ(r.out, "");
        }
        for (const std::string& pattern : c.lines) {
            std::regex re(pattern);
            EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                    [&](const std::string& l) { return std::regex_match(l, re); }))
                << "no line is /" << pattern << "/ in:\n"
                << r.out;
        }
        EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
    }
}

TEST_F(UictlLiveTest, WithJsonEveryCommandPrintsTheProgramsReplyAsItCame) {
    // The program's own answer to the request uictl sends, asked here in-process.
    const std::vector<std::pair<std::string, json>> reads = {
        {"list", {{"cmd", "list"}, {"all", false}}},
        {"list --all", {{"cmd", "list"}, {"all", true}}},
        {"get --window Live --id 3", {{"cmd", "get"}, {"window", "Live"}, {"id", 3}}},
        {"get --window Live --id 10", {{"cmd", "get"}, {"window", "Live"}, {"id", 10}}},
        {"wait --window Live --label OK", {{"cmd", "get"}, {"window", "Live"}, {"label", "OK"}}},
        {"tray", {{"cmd", "tray"}}},
        {"get --window Nobody", {{"cmd", "get"}, {"window", "Nobody"}}},
        {"--timeout 200 wait --window Nobody", {{"cmd", "get"}, {"window", "Nobody"}}},
    };
    for (const auto& [args, request] : reads) {
        SCOPED_TRACE(args);
        std::string expected = platform::ui::automationAnswer(request.dump()) + "\n";
        Output before = uictl("--json " + args);
        EXPECT_EQ(before.out, expected);
        EXPECT_EQ(before.code, json::parse(expected)["ok"].get<bool>() ? 0 : 1);
        EXPECT_EQ(uictl(args + " --json").out, expected);
    }
    EXPECT_EQ(uictl("--json type --window Live --id 8 --text 42").out, "{\"ok\":true}\n");
    Output refused = uictl("--json click --window Live --id 4");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "{\"error\":\"not shown or not enabled\",\"ok\":false}\n");
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(uictl("programs --json").out,
              json({{"pid", getpid()}, {"program", "uictl_tests"}, {"caption", "Live"}}).dump() + "\n");
    EXPECT_EQ(uictl("--json screenshot --out '" + (machine.dir() / "shot.png").string() + "'").out,
              "{\"error\":\"the headless backend draws nothing\",\"ok\":false}\n");
    EXPECT_FALSE(fs::exists(machine.dir() / "shot.png"));
}

} // namespace
