// Windows, messages and timers as the programs' window layer uses them, with no display: windows
// exist and take messages whether or not anything draws them.
#include "api_test.h"

namespace {

// Lies in the range from WM_USER up, which is left to a window class for its own messages, so the
// system does not send it with a meaning of its own.
constexpr UINT kAsk = WM_USER + 300;

LRESULT CALLBACK answer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Adds both parameters, so the result shows that each arrived and that the return value
    // travelled back to the sender: 40 and 2 give 42.
    if (message == kAsk) return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Fixture around one window class, registered once for the whole suite and removed after the last
// test. Each test makes its own windows with make() and destroys them itself; a class with windows
// still open cannot be unregistered.
class ApiWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA c{};
        c.lpfnWndProc = answer;
        c.hInstance = nullptr;
        c.lpszClassName = kClass;
        ASSERT_NE(RegisterClassA(&c), 0);
    }
    static void TearDownTestSuite() { UnregisterClassA(kClass, nullptr); }

    // A parent makes the window a child, and the menu argument then carries its control id.
    // Without a parent that argument means a menu handle, so id should stay 0 there. No style asks
    // for visibility, so windows start hidden.
    HWND make(const char* text, HWND parent = nullptr, int id = 0) {
        DWORD style = parent ? WS_CHILD : WS_OVERLAPPED;
        HWND w = CreateWindowExA(0, kClass, text, style, 0, 0, 100, 50, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        return w;
    }
    static constexpr const char* kClass = "SysmonApiTestWindow";
};

TEST_F(ApiWindows, ASentMessageIsAnsweredByTheWindowsProcedure) {
    HWND w = make("answers");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(SendMessageA(w, kAsk, 40, 2), 42);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    // The same message that gave 42 now gives 0, because no window procedure is left to answer it.
    EXPECT_EQ(SendMessageA(w, kAsk, 40, 2), 0);
}

TEST_F(ApiWindows, TextAndChildrenAreFoundByIdAndCaption) {
    HWND top = make("System Monitor Api Test");
    ASSERT_NE(top, nullptr);
    HWND child = make("child", top, 1234);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgItem(top, 1234), child);
    EXPECT_EQ(GetDlgCtrlID(child), 1234);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(IsChild(top, child));

    EXPECT_TRUE(SetWindowTextA(child, "+12V 11.98"));
    char text[32] = {};
    // Both text calls count characters without the terminator: "+12V 11.98" is 10.
    EXPECT_EQ(GetWindowTextA(child, text, sizeof text), 10);
    EXPECT_STREQ(text, "+12V 11.98");
    EXPECT_EQ(GetWindowTextLengthA(child), 10);
    // The size given includes the terminator, so 5 leaves room for four characters and the text is
    // cut to "+12V".
    EXPECT_EQ(GetWindowTextA(child, text, 5), 4);
    EXPECT_STREQ(text, "+12V");
    // A null class name matches any class, so the caption alone decides. The search covers
    // top-level windows, which is why it looks for top and not for the child.
    EXPECT_EQ(FindWindowA(nullptr, "System Monitor Api Test"), top);

    // Destroying the parent destroys its children too, so the child needs no call of its own.
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(ApiWindows, EnablingTellsTheFormerState) {
    HWND w = make("enable");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindowEnabled(w));
    // The result is whether the window was disabled before the call, not whether the call worked.
    EXPECT_FALSE(EnableWindow(w, FALSE)); // it was enabled
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_TRUE(EnableWindow(w, TRUE)); // it was disabled
    EXPECT_FALSE(IsWindowVisible(w));
    DestroyWindow(w);
}

TEST_F(ApiWindows, UserDataIsKeptPerWindow) {
    HWND w = make("data");
    ASSERT_NE(w, nullptr);
    // Returns the value it replaces, which is 0 for a new window.
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 77);
    DestroyWindow(w);
}

TEST_F(ApiWindows, PostedMessagesWaitInTheQueueInOrder) {
    HWND w = make("queue");
    ASSERT_NE(w, nullptr);
    MSG m;
    // Empties the queue of whatever creating the window or an earlier test left behind, so that
    // what follows is about the two posted messages alone.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_TRUE(PostMessageA(w, kAsk, 1, 0));
    // A message posted to the thread belongs to no window, so it arrives with a null hwnd. The
    // peeks below pass a null window filter to receive both kinds.
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kAsk, 2, 0));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, kAsk, kAsk, PM_REMOVE));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, kAsk, kAsk, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, kAsk, kAsk, PM_REMOVE));
    DestroyWindow(w);
}

TEST_F(ApiWindows, ATimerArrivesAsAMessageUntilKilled) {
    HWND w = make("timer");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(SetTimer(w, 7, 10, nullptr), 0u);
    MSG m{};
    DWORD start = GetTickCount();
    bool got = false;
    // The timer is due after about 10 ms; the 5000 ms limit keeps a lost timer from hanging the
    // test. Subtracting the unsigned tick counts gives the right elapsed time even if the counter
    // wraps in between.
    while (!got && GetTickCount() - start < 5000) {
        if (PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_REMOVE))
            got = m.wParam == 7;
        else
            Sleep(1);
    }
    EXPECT_TRUE(got);
    EXPECT_TRUE(KillTimer(w, 7));
    // The first call removed the timer, so there is none with this id left to kill.
    EXPECT_FALSE(KillTimer(w, 7));
    DestroyWindow(w);
}

TEST_F(ApiWindows, ADestroyedWindowRefusesWhatAskedAWindow) {
    HWND w = make("gone");
    ASSERT_NE(w, nullptr);
    DestroyWindow(w);
    // Cleared so that the error checked below must come from the refused call and not from the
    // destruction before it.
    SetLastError(0);
    EXPECT_FALSE(SetWindowTextA(w, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(w));
    // Windows says the handle is no window; Wine refuses it as another thread's (access denied).
    if (!api_test::underWine()) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
}

} // namespace
