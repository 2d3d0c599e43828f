// A person's input on the widgets becomes the window layer's messages, and the layer's loops, timers
// and cross-thread wakes run inside Qt's event loop.
#include "helpers/msgbox.h"
#include "helpers/panel.h"
#include "qt_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <thread>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

// Sends Qt key events, clicks and signals to the widgets behind the layer's windows and checks
// what the model then holds. Modal tests queue their input first, by a timer or from another
// thread, because runModalLoop returns when the box is answered. The others call pump() after an
// input, so that queued messages reach the model and the widgets before anything is compared. The
// last tests compare the tray with what Qt reports and run the choice of backend against settings
// and display variables.
void pressKey(QWidget* w, Qt::Key key, const QString& text = {},
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
}

// One way to answer the box. buttons says how many of the four labels it gets, defaultButton
// counts from 1, and expected is what the modal loop must return: 5500 plus the button's index
// from 0, or IDCANCEL.
struct BoxCase {
    const char* name;
    int buttons;
    int defaultButton;
    std::function<void(HWND)> act;
    INT_PTR expected;
};

} // namespace

TEST_F(QtBackendTest, PersonsInputEndsTheModalBoxAsTheLayersInputDoes) {
    const BoxCase cases[] = {
        {"click button 3", 4, 1,
         [](HWND d) { static_cast<QPushButton*>(qt::widget(GetDlgItem(d, 5502)))->click(); }, 5502},
        {"Enter on the default 2", 2, 2,
         [](HWND d) { pressKey(qt::widget(GetDlgItem(d, 5501)), Qt::Key_Return); }, 5501},
        {"Escape", 3, 1, [](HWND d) { pressKey(qt::widget(GetDlgItem(d, 5500)), Qt::Key_Escape); }, IDCANCEL},
        {"close box", 1, 1, [](HWND d) { qt::widget(d)->close(); }, IDCANCEL},
        {"Tab then Enter", 2, 1,
         [](HWND d) {
             pressKey(qt::widget(GetDlgItem(d, 5500)), Qt::Key_Tab);
             // The focus moves through the layer's queue; Enter follows it.
             QTimer::singleShot(20, [d] { pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : qt::widget(d), Qt::Key_Return); });
         },
         5501},
        // The dialog manager's mnemonics; Qt's own shortcut for the button's "&R" is kept out.
        {"Alt+R", 3, 1,
         [](HWND d) {
             QWidget* ok = qt::widget(GetDlgItem(d, 5500));
             QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_R, Qt::AltModifier, "r");
             // A new event starts out accepted, so it is ignored first; otherwise the check below
             // would pass even if nobody handled it. Accepting a ShortcutOverride makes Qt deliver
             // the key as an ordinary press.
             shortcut.ignore();
             QApplication::sendEvent(ok, &shortcut);
             EXPECT_TRUE(shortcut.isAccepted());
             pressKey(ok, Qt::Key_R, "r", Qt::AltModifier);
         },
         5502},
        {"a plain R on a button", 3, 1,
         [](HWND d) { pressKey(qt::widget(GetDlgItem(d, 5501)), Qt::Key_R, "r"); }, 5502},
    };
    // Each case gets a box of its own, since answering one ends its loop. With 3 buttons the
    // labels are OK, Cancel and &Retry, so R answers 5500 + 2 = 5502.
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        msgbox::Box box;
        const char* labels[] = {"OK", "Cancel", "&Retry", "Help"};
        box.buttons.assign(labels, labels + c.buttons);
        box.defaultButton = c.defaultButton;
        HWND dlg = keep(msgbox::create(box));
        ShowWindow(dlg, SW_SHOW);
        // The action runs from Qt's event loop, which runs while the modal loop waits for messages.
        QTimer::singleShot(0, [&] { c.act(dlg); });
        EXPECT_EQ(ui::runModalLoop(dlg), c.expected);
        DestroyWindow(dlg);
    }
}

TEST_F(QtBackendTest, TypingCheckingChoosingAndSpinningChangeTheModel) {
    HWND dlg = keep(panel::create());
    ShowWindow(dlg, SW_SHOW);
    pump();
    HWND edit = GetDlgItem(dlg, 106);
    QWidget* e = qt::widget(edit);
    SetWindowTextA(edit, "");
    pump();
    // The key code says nothing here; the edit has to go by the event's text. Of 4, x and 2 the x
    // is refused, which leaves 42.
    for (const char* ch : {"4", "x", "2"}) pressKey(e, Qt::Key_unknown, QString::fromLatin1(ch));
    pump();
    char text[16] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "42"); // the edit takes digits only, on screen as in the model
    EXPECT_EQ(GetFocus(), edit);
    pressKey(e, Qt::Key_Backspace);
    pump();
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "4");

    auto* check = static_cast<QCheckBox*>(qt::widget(GetDlgItem(dlg, 103)));
    check->click();
    pump();
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), BST_CHECKED);
    EXPECT_TRUE(check->isChecked());

    auto* combo = static_cast<QComboBox*>(qt::widget(GetDlgItem(dlg, 104)));
    // activated is what Qt emits for a person's choice. Emitting it alone leaves the widget's own
    // index as it was, so the 3 read back has come through the layer.
    emit combo->activated(3);
    pump();
    EXPECT_EQ(SendDlgItemMessageA(dlg, 104, CB_GETCURSEL, 0, 0), 3);

    auto arrows = qt::widget(GetDlgItem(dlg, 102))->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    arrows[0]->click(); // up
    pump();
    // UDM_GETPOS returns the position in the low word and an error flag in the high word, so the
    // mask keeps the position.
    EXPECT_EQ(SendDlgItemMessageA(dlg, 102, UDM_GETPOS, 0, 0) & 0xFFFF, 11);
    GetWindowTextA(GetDlgItem(dlg, 101), text, sizeof text);
    EXPECT_STREQ(text, "11");

    // A disabled control takes nothing, whatever Qt would do.
    EnableWindow(GetDlgItem(dlg, 103), FALSE);
    pump();
    // click() does nothing on a disabled button, so the signal is emitted directly to reach the
    // layer's own check.
    emit check->clicked();
    pump();
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), BST_CHECKED);

    // Nor does any control of a disabled window, the focused edit included (Qt still sends it keys).
    EnableWindow(GetDlgItem(dlg, 103), TRUE);
    // The focus is set before the window is disabled, so that the key below goes to an edit that
    // really had it.
    SetFocus(edit);
    EnableWindow(dlg, FALSE);
    pump();
    pressKey(e, Qt::Key_unknown, QStringLiteral("7"));
    emit check->clicked();
    pump();
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "4");
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), BST_CHECKED);
    EnableWindow(dlg, TRUE);
    pump();

    qt::widget(dlg)->showMinimized();
    pump();
    EXPECT_TRUE(IsIconic(dlg));
}

TEST_F(QtBackendTest, ARowPickedInTheListAndShiftTabReachTheModel) {
    HWND dlg = keep(panel::create());
    ShowWindow(dlg, SW_SHOW);
    pump();
    HWND list = GetDlgItem(dlg, panel::kList);
    auto* tree = static_cast<QTreeWidget*>(qt::widget(list));
    tree->setCurrentItem(tree->topLevelItem(2)); // what a click on the row does
    pump();
    // A search that starts at -1 covers the list from its first row.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    // The model's choice shows on the screen too.
    ui::input::choose(list, 0);
    pump();
    EXPECT_EQ(tree->indexOfTopLevelItem(tree->currentItem()), 0);

    HWND first = GetDlgItem(dlg, 101), second = GetDlgItem(dlg, 103);
    SetFocus(second);
    pump();
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. From 103 the focus goes back to 101,
    // passing over the spinner 102.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(qt::widget(second), &back);
    pump();
    EXPECT_EQ(GetFocus(), first);
}

namespace {
// The timer callback is a plain function and can capture nothing, so the count and the box it
// answers are kept here. The test resets both.
int g_ticks = 0;
HWND g_box = nullptr;
// The third tick presses OK, which ends the modal loop from inside a timer of another window.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (++g_ticks == 3 && g_box) static_cast<QPushButton*>(qt::widget(GetDlgItem(g_box, 5500)))->click();
}
} // namespace

TEST_F(QtBackendTest, TimersOfAnotherWindowRunInsideTheModalBoxOnTheVirtualClock) {
    auto& clock = machine.useVirtualClock();
    HWND owner = keep(panel::create());
    ShowWindow(owner, SW_SHOW);
    g_ticks = 0;
    ASSERT_NE(SetTimer(owner, 1, 1000, tick), 0u);
    msgbox::Box box;
    box.buttons = {"OK"};
    // g_box must be set before the loop runs, or the third tick would find no box and nothing
    // would answer it.
    g_box = keep(msgbox::create(box));
    ShowWindow(g_box, SW_SHOW);
    platform::Millis start = clock.now();
    EXPECT_EQ(ui::runModalLoop(g_box), 5500);
    EXPECT_EQ(g_ticks, 3);
    // Three ticks of 1000 ms move the virtual clock by exactly 3000.
    EXPECT_EQ(clock.now() - start, 3000);
    KillTimer(owner, 1);
    g_box = nullptr;
}

TEST_F(QtBackendTest, InputFromAnotherThreadWakesTheWaitInQtsLoop) {
    msgbox::Box box;
    box.buttons = {"OK", "Cancel"};
    HWND dlg = keep(msgbox::create(box));
    ShowWindow(dlg, SW_SHOW);
    // The pause gives the main thread time to be waiting inside the loop when the click arrives.
    // The thread refers to dlg, so it is joined before the test ends.
    std::thread person([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ui::input::click(GetDlgItem(dlg, 5501));
    });
    EXPECT_EQ(ui::runModalLoop(dlg), 5501);
    person.join();
}

TEST_F(QtBackendTest, ShellIconFailsWhereTheDesktopHasNoTray) {
    HWND dlg = keep(panel::create());
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = dlg;
    data.uID = 1;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = WM_USER + 1;
    data.hIcon = LoadIconA(nullptr, IDI_EXCLAMATION);
    // Whether a tray exists depends on the desktop running the test, so both expectations follow
    // Qt's answer instead of a fixed value.
    EXPECT_EQ(ui::backend().hasTray(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(Shell_NotifyIconA(NIM_ADD, &data) != FALSE, QSystemTrayIcon::isSystemTrayAvailable());
    if (QSystemTrayIcon::isSystemTrayAvailable()) Shell_NotifyIconA(NIM_DELETE, &data);
}

TEST_F(QtBackendTest, BackendChoiceFollowsTheMachineAndTheDisplay) {
    auto wayland = machine.dir() / "wayland-0"; // stands for a compositor's socket
    std::ofstream(wayland).put('\n');
    struct Case {
        const char* setting;
        const char* variable; // the one display variable set
        std::string value;
        const char* expected;
    };
    // An explicit qt or headless wins whatever the display variables say. auto needs a display
    // that looks reachable, and an unknown word is treated like auto. A remote DISPLAY counts
    // without a local socket, while a Wayland path has to exist.
    const Case cases[] = {
        {"qt", nullptr, "", "qt"},
        {"headless", "QT_QPA_PLATFORM", "offscreen", "headless"},
        {"auto", "QT_QPA_PLATFORM", "offscreen", "qt"},
        {"auto", nullptr, "", "headless"},
        {"", nullptr, "", "headless"},
        {"bogus", "QT_QPA_PLATFORM", "offscreen", "qt"},
        {"auto", "DISPLAY", ":9999", "headless"}, // named, but no server's socket
        {"auto", "DISPLAY", "far.example:0", "qt"},
        {"auto", "WAYLAND_DISPLAY", wayland.string(), "qt"},
        {"auto", "WAYLAND_DISPLAY", (machine.dir() / "gone").string(), "headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + (c.variable ? c.variable : "-") + "=" + c.value);
        std::string conf = platform::MachineSettings::defaultText();
        conf += *c.setting ? std::string("ui.backend = ") + c.setting + "\n" : "ui.backend = auto\n";
        machine.writeSettings(conf);
        // All three variables are cleared first, so that no case sees a display left by the one
        // before.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
        if (c.variable) setenv(c.variable, c.value.c_str(), 1);
        EXPECT_EQ(ui::configuredBackend(), c.expected);
    }
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(v);
    // The tests share one process, so the offscreen platform is put back for those that follow.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
