// A machine for the error actions: settings written as the settings program writes them, the
// monitoring driver on a recording device, the event-log store and the virtual clock.
#pragma once

#include "hwctl.h"

#include "platform/eventlog.h"
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <protocols/hwsentry.h>
#include <string>
#include <utility>
#include <vector>

namespace actions {

inline constexpr DWORD kSetDOut = hwsentry::SetDOut;
inline constexpr DWORD kSetRasErrOut = hwsentry::SetRasErrOut;
inline constexpr DWORD kStartInsideBuzzer = hwsentry::StartInsideBuzzer;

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

// Every action switch of the section: "1" for the names given, "0" for the rest.
inline void storeOnly(const std::string& section, std::initializer_list<std::string> on) {
    for (const char* n : {"Flag", "Event", "LED", "Buzzer", "Message", "DOut0", "DOut1", "DOut2", "DOut3", "Shutdown"})
        store(section, n, std::find(on.begin(), on.end(), n) != on.end() ? "1" : "0");
}

// The event codes of the records of "System Monitor", in the order written.
inline std::vector<int> recordedCodes() {
    std::vector<int> codes;
    for (const auto& r : platform::readEventLog()) {
        EXPECT_EQ(r.source, "System Monitor");
        EXPECT_EQ(r.type, EVENTLOG_ERROR_TYPE);
        codes.push_back(static_cast<int>(r.eventId - 0xC0000000u));
    }
    return codes;
}

using Pair = std::pair<int, int>;

inline bool runForDue = false;
// A named procedure, not a lambda: a timer procedure is stdcall on 32-bit Windows.
inline void CALLBACK runForElapsed(HWND, UINT, UINT_PTR, DWORD) {
    runForDue = true;
}

// Run the calling thread's message loop until `ms` of platform time have passed.
inline void runFor(DWORD ms) {
    bool& due = runForDue;
    due = false;
    UINT_PTR marker = SetTimer(nullptr, 0, ms, runForElapsed);
    MSG m;
    while (!due && GetMessageA(&m, nullptr, 0, 0)) {
        if (!platform::ui::preTranslate(m)) DispatchMessageA(&m);
    }
    KillTimer(nullptr, marker);
}

inline void runUntil(platform::Millis when) {
    platform::Millis now = platform::clock().now();
    if (when > now) runFor(static_cast<DWORD>(when - now));
}

inline std::vector<HWND> topLevels(const std::string& caption) {
    std::vector<HWND> found;
    for (const auto& w : platform::ui::windows())
        if (!w.child() && w.text == caption) found.push_back(w.hwnd);
    return found;
}

class ActionsTest : public ::testing::Test {
protected:
    explicit ActionsTest(const std::string& settings = "")
        : machine_(settings), clock_(machine_.useVirtualClock()), device_(machine_.useRecordingDevice()) {
        device_.addDevice("Hwsentry");
    }
    ~ActionsTest() override {
        for (const auto& w : platform::ui::windows())
            if (!w.child() && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // (channel, level) of every request of one control code since the last clear.
    std::vector<Pair> sent(DWORD code) const {
        std::vector<Pair> out;
        for (const auto& c : device_.calls())
            if (c.code == code && c.request.size() == 2) out.emplace_back(c.request[0], c.request[1]);
        return out;
    }

    platform::testing::TempMachine machine_;
    platform::VirtualClock& clock_;
    platform::testing::RecordingDevice& device_;
};

} // namespace actions
