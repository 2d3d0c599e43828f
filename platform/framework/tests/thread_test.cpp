// User-interface threads and the list, up-down and combo controls.
#include "framework/framework.h"

#include "platform/testing/temp_machine.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ui = platform::ui;

namespace {

// Counts WM_USER + 1 and, when a target is set, sends it a message from this thread. The answer
// and exit code are plain members, to be read after Join.
class Worker : public CWinThread {
public:
    BOOL InitInstance() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == WM_USER + 1) {
            ++seen;
            if (target) answer = ::SendMessageA(target, WM_USER + 300, 3, 0); // to the thread that stops us
            // TRUE marks the message as handled, so it is not dispatched further.
            return TRUE;
        }
        return CWinThread::PreTranslateMessage(m);
    }
    // Keeps the code where a test can still read it after the thread has ended; -1 means this was
    // not reached.
    int ExitInstance() override { return exitCode = CWinThread::ExitInstance(); }
    std::atomic<int> seen{0};
    HWND target = nullptr;
    LRESULT answer = 0;
    int exitCode = -1;
};

TEST(WinThreadTest, QuitPostedToTheThreadEndsItsLoopWithTheCode) {
    platform::testing::TempMachine machine;
    Worker w;
    w.m_bAutoDelete = FALSE;
    ASSERT_TRUE(w.CreateThread());
    EXPECT_TRUE(w.PostThreadMessage(WM_USER + 1, 0, 0));
    // Posted second, so the loop handles WM_USER + 1 first and then ends with 9, the message's
    // wParam.
    EXPECT_TRUE(w.PostThreadMessage(WM_QUIT, 9, 0));
    EXPECT_TRUE(w.Join());
    EXPECT_EQ(w.seen.load(), 1);
    EXPECT_EQ(w.exitCode, 9);
    EXPECT_FALSE(w.IsRunning());
}

class Counter : public CWinThread {
public:
    // AfxBeginThread creates the object itself, so the constructor is the place to turn
    // self-deletion off before the thread can run. The test then owns the pointer.
    Counter() { m_bAutoDelete = FALSE; }
    BOOL InitInstance() override {
        started = true;
        return TRUE;
    }
    std::atomic<bool> started{false};
};

TEST(WinThreadTest, SuspendedThreadStartsOnResumeAndKeepsWhatWasPosted) {
    platform::testing::TempMachine machine;
    Counter* t = AfxBeginThread<Counter>(THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->PostThreadMessage(WM_QUIT, 5, 0)); // its queue exists already
    // A suspended thread cannot end, so the wait runs out after 50 ms and returns FALSE.
    EXPECT_FALSE(t->Join(50));
    EXPECT_FALSE(t->started.load());
    // The result is the suspend count before the call: 1 means the thread was suspended once and
    // now runs.
    EXPECT_EQ(t->ResumeThread(), 1u);
    EXPECT_TRUE(t->Join(10000));
    EXPECT_TRUE(t->started.load());
    // The last message the loop took stays in m_msgCur, here the quit posted before the thread
    // ever ran.
    EXPECT_EQ(t->m_msgCur.wParam, 5u);
    delete t;
}

// Multiplies wParam by ten, so the worker's 3 comes back as 30 and proves that the handler really
// ran.
class Receiver : public CWnd {
public:
    Receiver() {
        Handle(WM_USER + 300, [](WPARAM w, LPARAM) { return static_cast<LRESULT>(w * 10); });
    }
};

TEST(WinThreadTest, JoinAnswersWhatTheStoppingThreadIsSent) {
    platform::testing::TempMachine machine;
    Receiver main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "main", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    Worker w;
    w.m_bAutoDelete = FALSE;
    w.target = main.m_hWnd;
    ASSERT_TRUE(w.CreateThread());
    // The worker sends to this thread while this thread waits for it to end: no deadlock.
    w.PostThreadMessage(WM_USER + 1, 0, 0);
    w.PostThreadMessage(WM_QUIT, 0, 0);
    // Join has to serve sent messages while it waits: the worker stays inside SendMessageA until
    // this thread answers, and reaches its WM_QUIT only after that.
    EXPECT_TRUE(w.Join());
    EXPECT_EQ(w.answer, 30);
    main.DestroyWindow();
}

TEST(ControlsTest, ReportListSpinAndComboKeepTheirData) {
    platform::testing::TempMachine machine;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 200, 100}, &parent, 100));
    list.InsertColumn(0, "Attribute", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "Value", LVCFMT_RIGHT, 40);
    list.InsertItem(0, "Temperature");
    // Inserting at 0 again pushes "Temperature" down to row 1, which is where "41" goes below.
    list.InsertItem(0, "Reallocated");
    list.SetItemText(1, 1, "41");
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), "Reallocated");
    EXPECT_EQ(list.GetItemText(1, 1), "41");
    // A row past the end gives empty text rather than a failure.
    EXPECT_EQ(list.GetItemText(5, 0), "");
    auto info = ui::windowInfo(list.m_hWnd);
    EXPECT_EQ(info->columns.size(), 2u);
    EXPECT_EQ(info->rows[1], (std::vector<std::string>{"Temperature", "41"}));
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);

    CEdit buddy;
    ASSERT_TRUE(buddy.Create(WS_CHILD | WS_VISIBLE | ES_NUMBER, RECT{0, 110, 40, 130}, &parent, 101));
    CSpinButtonCtrl spin;
    // UDS_AUTOBUDDY takes the window just before the control in z-order, so the edit must be
    // created right before it. UDS_SETBUDDYINT then writes the position into that edit.
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_WRAP | UDS_AUTOBUDDY, RECT{40, 110, 55, 130},
                            &parent, 102));
    spin.SetRange32(5, 7);
    spin.SetPos(7);
    CString text;
    buddy.GetWindowText(text);
    EXPECT_EQ(text, "7");
    // One step up from 7 leaves the range 5 to 7, and UDS_WRAP brings it round to 5. The messages
    // must be dispatched before the position is read.
    ui::input::spin(spin.m_hWnd, 1); // wraps past the top
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(spin.GetPos(), 5);
    buddy.SetWindowText("6");
    EXPECT_EQ(spin.GetPos(), 6); // the buddy's text is the position
    spin.SetPos(99);
    // SetPos does not wrap: 99 is held at the upper limit, 7.
    EXPECT_EQ(spin.GetPos(), 7);

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 140, 100, 200}, &parent, 103));
    combo.AddString("Normal");
    combo.AddString("ReBuild");
    // -1 searches from the first row, and case does not matter.
    EXPECT_EQ(combo.FindStringExact(-1, "rebuild"), 1);
    combo.SetCurSel(1);
    CString row;
    combo.GetLBText(combo.GetCurSel(), row);
    EXPECT_EQ(row, "ReBuild");
    // Destroying the parent destroys its child windows too, so the controls are not destroyed one
    // by one.
    parent.DestroyWindow();
    EXPECT_EQ(list.m_hWnd, nullptr); // the objects let go of their windows with the parent
}

} // namespace
