// Every test of the Qt backend runs offscreen on a machine of its own, with Qt as the backend.
#pragma once

#include "platform/qt.h"
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <windows.h>

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>


class QtBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void SetUp() override { platform::qt::install(); }
    void TearDown() override {
        for (HWND h : created_)
            if (IsWindow(h)) DestroyWindow(h);
        platform::qt::flush();
        platform::ui::setBackend(nullptr);
    }
    HWND keep(HWND h) {
        created_.push_back(h);
        return h;
    }
    // Carries out what was posted, lets Qt run, and brings the widgets up to date.
    static void pump() {
        for (int round = 0; round < 3; ++round) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                if (!platform::ui::preTranslate(m)) DispatchMessageA(&m);
            QCoreApplication::processEvents();
            platform::qt::flush();
        }
    }

    platform::testing::TempMachine machine;

private:
    std::vector<HWND> created_;
};
