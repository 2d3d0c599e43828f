// A fresh machine with the default settings, a sheet to hold pages on the headless window layer,
// and the settings store read and written by value name.
#pragma once

#include "hwctl.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SetupTest : public ::testing::Test {
protected:
    explicit SetupTest(const std::string& machineSettings = "") : machine_(machineSettings) {
        CZR_Registry().CreateDefaultReg();
    }

    static std::string Stored(const std::string& section, const std::string& name, bool* found = nullptr) {
        CZR_Registry reg(section.c_str());
        reg.m_strValueName = name;
        bool ok = reg.Read() == ERROR_SUCCESS;
        if (found) *found = ok;
        return ok ? std::string(reg.m_szValue) : std::string("<missing>");
    }
    static void Store(const std::string& section, const std::string& name, const std::string& value) {
        CZR_Registry reg(section.c_str());
        reg.m_strValueName = name;
        std::snprintf(reg.m_szValue, sizeof reg.m_szValue, "%s", value.c_str());
        ASSERT_EQ(reg.Write(), ERROR_SUCCESS);
    }
    static void Remove(const std::string& key, const std::string& name) {
        HKEY h = nullptr;
        std::string path = "SOFTWARE\\KX4810D\\" + key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
        RegDeleteValueA(h, name.c_str());
        RegCloseKey(h);
    }

    // Carries out what input has posted to this thread.
    static void Pump() {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (platform::ui::preTranslate(m)) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }

    // Shows `page` in a modeless sheet of its own; the page's window exists afterwards.
    void Host(CPropertyPage* page) {
        sheet_ = std::make_unique<CPropertySheet>("Page Host");
        sheet_->AddPage(page);
        ASSERT_TRUE(sheet_->Create());
        Pump();
        page_ = page;
    }
    HWND Item(int id) const { return GetDlgItem(page_->m_hWnd, id); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Shown(int id) const { return IsWindowVisible(Item(id)) != FALSE; }
    std::string Text(int id) const {
        char buf[300] = {};
        GetWindowTextA(Item(id), buf, sizeof buf);
        return buf;
    }
    void Click(int id) {
        ASSERT_TRUE(platform::ui::input::click(Item(id))) << "control " << id << " is not usable";
        Pump();
    }
    void Type(int id, const std::string& text) {
        ASSERT_TRUE(platform::ui::input::type(Item(id), text, true));
        Pump();
    }
    void TearDown() override {
        if (sheet_ && sheet_->m_hWnd) sheet_->DestroyWindow();
        sheet_.reset();
    }

    platform::testing::TempMachine machine_;
    std::unique_ptr<CPropertySheet> sheet_;
    CPropertyPage* page_ = nullptr;
};

// Answers the modal boxes that come up while a test runs a modal step: each step waits for the
// first shown window with its caption, from a timer of the looping thread.
class BoxScript {
public:
    BoxScript() {
        s_current = this;
        timer_ = SetTimer(nullptr, 0, 20, &BoxScript::Tick);
    }
    ~BoxScript() {
        KillTimer(nullptr, timer_);
        s_current = nullptr;
    }
    void Then(const std::string& caption, std::function<void(HWND)> step) { steps_.emplace_back(caption, std::move(step)); }
    bool Done() const { return next_ == steps_.size(); }

    // The two lines of a CZR_MdlMsgbox.
    static std::vector<std::string> Lines(HWND box) {
        std::vector<std::string> out;
        for (int id : {5001, 5002}) {
            char buf[200] = {};
            GetDlgItemTextA(box, id, buf, sizeof buf);
            out.emplace_back(buf);
        }
        return out;
    }
    static void Press(HWND box, int button) { platform::ui::input::click(GetDlgItem(box, button)); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        BoxScript* s = s_current;
        if (!s || s->next_ >= s->steps_.size()) return;
        auto& [caption, step] = s->steps_[s->next_];
        if (HWND w = platform::ui::findTopLevel(caption)) {
            ++s->next_;
            step(w);
        }
    }
    static inline BoxScript* s_current = nullptr;
    std::vector<std::pair<std::string, std::function<void(HWND)>>> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
};
