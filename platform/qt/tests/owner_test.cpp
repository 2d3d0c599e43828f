// A box and its owner as the desktop sees them: the owner keeps its look while the box waits and
// takes no input, the box is a dialog kept above its owner, and the window manager's minimise and
// restore reach the model.
#include "helpers/msgbox.h"
#include "helpers/panel.h"
#include "qt_fixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

constexpr int kCheck = 103; // the first row's "Event" check box of the panel

void clickOn(QWidget* w) {
    QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class OwnerAndBox : public QtBackendTest {
protected:
    void SetUp() override {
        QtBackendTest::SetUp();
        owner = keep(panel::create());
        ShowWindow(owner, SW_SHOW);
        pump();
        box_.buttons = {"OK", "Cancel"};
        ui::registerDialogTemplate(msgbox::box151());
        box = keep(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(151), owner, msgbox::proc,
                                      reinterpret_cast<LPARAM>(&box_)));
        ASSERT_NE(box, nullptr);
    }
    // What a modal box does to its owner, then the box shown.
    void waitModally() {
        EnableWindow(owner, FALSE);
        ShowWindow(box, SW_SHOW);
        pump();
    }

    HWND owner = nullptr, box = nullptr;

private:
    msgbox::Box box_;
};

TEST_F(OwnerAndBox, TheOwnerKeepsItsLookWhileTheBoxWaitsAndRefusesInput) {
    SetFocus(GetDlgItem(owner, IDOK)); // no caret blinking in an edit
    pump();
    QImage before = qt::screenshot(owner);
    waitModally();
    ASSERT_FALSE(IsWindowEnabled(owner));
    EXPECT_TRUE(qt::widget(GetDlgItem(owner, kCheck))->isEnabled());
    QImage during = qt::screenshot(owner);
    ASSERT_EQ(during.size(), before.size());
    QRect changed;
    for (int y = 0; y < during.height(); ++y)
        for (int x = 0; x < during.width(); ++x)
            if (during.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    // Only the focus frame of the focused button goes with the activation, as on the platform.
    RECT w{}, ok{};
    GetWindowRect(owner, &w);
    GetWindowRect(GetDlgItem(owner, IDOK), &ok);
    QRect focused(ok.left - w.left, ok.top - w.top, ok.right - ok.left, ok.bottom - ok.top);
    EXPECT_TRUE(focused.contains(changed))
        << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
    clickOn(qt::widget(GetDlgItem(owner, kCheck)));
    pump();
    EXPECT_EQ(IsDlgButtonChecked(owner, kCheck), BST_UNCHECKED);
    // Once the box is answered, the same click counts.
    EnableWindow(owner, TRUE);
    pump();
    clickOn(qt::widget(GetDlgItem(owner, kCheck)));
    pump();
    EXPECT_EQ(IsDlgButtonChecked(owner, kCheck), BST_CHECKED);
    // A control the program disables is grey as ever.
    EnableWindow(GetDlgItem(owner, kCheck), FALSE);
    pump();
    EXPECT_FALSE(qt::widget(GetDlgItem(owner, kCheck))->isEnabled());
}

TEST_F(OwnerAndBox, TheBoxIsAModalDialogOfItsOwnerWithTheButtonsItsStylesAskFor) {
    waitModally();
    QWidget* b = qt::widget(box);
    QWidget* o = qt::widget(owner);
    ASSERT_NE(b->windowHandle(), nullptr);
    EXPECT_EQ(b->windowHandle()->transientParent(), o->windowHandle());
    EXPECT_EQ(b->windowType(), Qt::Dialog);
    EXPECT_EQ(b->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(b->windowFlags() & Qt::WindowMinimizeButtonHint); // template 151 has no minimise box
    EXPECT_FALSE(b->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(b->windowFlags() & Qt::WindowCloseButtonHint);
    // The owner is a window of its own, with the minimise box its style asks for.
    EXPECT_EQ(o->windowType(), Qt::Window);
    EXPECT_TRUE(o->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(o->windowFlags() & Qt::WindowMaximizeButtonHint);
}

// A system-modal box of the task bar's own (the popup: WS_EX_APPWINDOW, the main window its parent)
// is a dialog for the window manager, kept above every other window, with no minimise or maximise,
// and transient for none of the program's windows, so that the task bar shows it and the window
// manager does not minimise it with the main window.
TEST_F(QtBackendTest, ASystemModalBoxOfTheTaskBarIsADialogAboveAllOthers) {
    ui::DialogTemplate t;
    t.id = 9320;
    t.caption = "Popup Message";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL | DS_CENTER;
    t.exStyle = WS_EX_APPWINDOW;
    t.cx = 120;
    t.cy = 40;
    t.controls = {{IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 20, 50, 14}};
    ui::registerDialogTemplate(t);
    HWND plain = keep(panel::create());
    ShowWindow(plain, SW_SHOW);
    pump();
    qt::widget(plain)->activateWindow();
    QCoreApplication::processEvents();
    HWND popup = keep(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9320), plain, nullptr, 0));
    ASSERT_NE(popup, nullptr);
    ShowWindow(popup, SW_SHOW);
    pump();
    QWidget* p = qt::widget(popup);
    ASSERT_NE(p->windowHandle(), nullptr);
    EXPECT_EQ(p->windowType(), Qt::Dialog);
    EXPECT_TRUE(p->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(p->windowHandle()->transientParent(), nullptr);
    EXPECT_FALSE(p->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(p->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(p->windowModality(), Qt::NonModal); // the program's other windows stay usable
    // A window of a program's own stays a plain window.
    EXPECT_EQ(qt::widget(plain)->windowType(), Qt::Window);
    EXPECT_FALSE(qt::widget(plain)->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(OwnerAndBox, MinimiseAndRestoreByTheWindowManagerReachTheModel) {
    waitModally();
    QWidget* b = qt::widget(box);
    b->setWindowState(Qt::WindowMinimized);
    pump();
    EXPECT_TRUE(IsIconic(box));
    b->setWindowState(Qt::WindowNoState);
    pump();
    EXPECT_FALSE(IsIconic(box));
    pump();
    EXPECT_FALSE(b->isMinimized()); // the next refresh leaves it shown
}

} // namespace
