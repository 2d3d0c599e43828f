// The main window on a temporary machine: the board simulator served in-process on the machine's
// device socket, the headless window layer, and an application object with the command line.
#pragma once

#include "monitor_dlg.h"
#include "templates.h"

#include "server.h"
#include "model.h"
#include "units.h"

#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace monitor_test {

// Writes one settings value as the settings program would.
inline void store(const std::string& section, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\KX4810D\\" + section).c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The value's text, or "<none>" when it cannot be read.
inline std::string stored(const std::string& section, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\KX4810D\\" + section).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "<none>";
    char buf[256] = {};
    DWORD size = sizeof buf - 1, type = 0;
    LONG r = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? std::string(buf, size) : "<none>";
}

// Event-log record numbers of "System Monitor" with the error flag taken off, in the order written.
inline std::vector<int> recordedCodes() {
    std::vector<int> codes;
    for (const auto& r : platform::readEventLog())
        if (r.source == "System Monitor") codes.push_back(static_cast<int>(r.eventId & 0xFFFFu));
    return codes;
}

inline int count(const std::vector<int>& codes, int code) {
    int n = 0;
    for (int c : codes) n += c == code;
    return n;
}

// Runs `action` on the top-level window with `caption` once it is shown, from a timer of the
// calling thread (which then runs the modal loop); `times` windows one after another.
void actOnWindow(const std::string& caption, std::function<void(HWND)> action, int times = 1);

class MonitorTest : public ::testing::Test {
protected:
    explicit MonitorTest(const char* cmdLine = "") : app_("hwwatch") { app_.m_lpCmdLine = cmdLine; }
    ~MonitorTest() override {
        dlg_.reset();
        // The window's end request and stray timers stay in this thread's queue otherwise.
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (server_) {
            server_->stop();
            thread_.join();
        }
    }

    // The board is set up through board() before start(); afterwards through patch().
    board::Board& board() { return sim_.board(); }

    void startBoard() {
        server_ = std::make_unique<hwsim::Server>(sim_);
        std::string error;
        ASSERT_TRUE(server_->listen(platform::deviceSocketPath(), error)) << error;
        thread_ = std::thread([this] { server_->run(); });
    }

    // A scenario fragment applied to the running board (`hwsim patch`).
    void patch(const nlohmann::json& fragment);
    // A reading in units on the running board.
    void set(int item, double value) {
        patch({{"sensors", {{board::sensorInfo(item).key, {{"raw", *board::fromUnits(item, value)}}}}}});
    }
    nlohmann::json boardState();

    // Defaults, driver check and the window, as the program starts.
    void startMonitor() {
        CZR_Registry settings;
        settings.CreateDefaultReg();
        dlg_ = std::make_unique<CMonitorDlg>();
        ASSERT_EQ(dlg_->DriverCheck(), 1);
        ASSERT_TRUE(dlg_->CreateMonitorWindow());
        app_.m_pMainWnd = dlg_.get();
    }

    std::string text(int id) const {
        char buf[256] = {};
        GetDlgItemTextA(dlg_->m_hWnd, id, buf, sizeof buf);
        return buf;
    }
    bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(dlg_->m_hWnd, id)) != FALSE; }
    void click(int id) { SendMessageA(dlg_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    platform::ui::TrayIcon tray() const {
        auto icons = platform::ui::trayIcons();
        return icons.empty() ? platform::ui::TrayIcon{} : icons.front();
    }

    platform::testing::TempMachine machine_;
    CWinApp app_;
    board::Model sim_;
    std::unique_ptr<hwsim::Server> server_;
    std::thread thread_;
    std::unique_ptr<CMonitorDlg> dlg_;
};

} // namespace monitor_test
