// A handler's exception ends at the window procedure: the caller of the platform gets the message's
// failure and the error, and the window goes on.
#include "framework/framework.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

constexpr UINT kEcho = WM_USER + 300;

class Faulty : public CWnd {
public:
    bool failCreation = false;
    Faulty() {
        Handle(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
            if (failCreation) throw std::bad_alloc();
            return 0;
        });
        Handle(WM_GETTEXTLENGTH,
               [](WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("handler fault"); });
        Handle(kEcho, [](WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 10); });
    }
};

TEST(WindowProcedure, AHandlersExceptionIsTheMessagesFailureWithTheError) {
    platform::testing::TempMachine machine;
    Faulty w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "title", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(::SendMessageA(w.m_hWnd, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNAL_ERROR));
    EXPECT_EQ(::SendMessageA(w.m_hWnd, kEcho, 4, 0), 40);
    // The message that threw is no longer the one being handled.
    EXPECT_EQ(w.Default(), 0);
    w.DestroyWindow();
}

TEST(WindowProcedure, ACreationThatThrowsMakesNoWindow) {
    platform::testing::TempMachine machine;
    Faulty w;
    w.failCreation = true;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(w.CreateEx(0, nullptr, "title", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    EXPECT_EQ(w.m_hWnd, nullptr);
}

} // namespace
