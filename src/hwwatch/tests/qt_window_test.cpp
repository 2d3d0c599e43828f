// The main window drawn by the Qt backend, offscreen, in both views: every text fits its control
// with the dialog font, the SMART list holds its columns, and no two controls meet on the screen.
// The tray icons tell normal from error by their shape as well as their colour.
#include "monitor_fixture.h"
#include "templates.h"

#include "platform/qt.h"
#include "platform/qt_ocr.h"

#include <QAccessible>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <set>

namespace monitor_test {
namespace {

class WindowOnQt : public MonitorTest, public ::testing::WithParamInterface<const char*> {
protected:
    WindowOnQt() : MonitorTest(GetParam()) {}
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void SetUp() override {
        platform::qt::install();
        startBoard();
        startMonitor();
        SendMessageA(dlg_->m_hWnd, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
        platform::qt::flush();
    }
    void TearDown() override {
        dlg_.reset();
        platform::qt::flush();
        platform::ui::setBackend(nullptr);
    }
};

TEST_P(WindowOnQt, EveryTextFitsAndNoControlsMeet) {
    HWND w = dlg_->m_hWnd;
    ASSERT_TRUE(platform::ui::windowInfo(w)->shown);
    EXPECT_EQ(platform::qt::layoutProblems(w), std::vector<std::string>{});
    const auto* t = platform::ui::findDialogTemplate(*GetParam() ? IDD_MONITOR_ADMIN : IDD_MONITOR_USER);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(platform::qt::overlapProblems(w, *t), std::vector<std::string>{});
    EXPECT_EQ(platform::qt::mismatches(w), std::vector<std::string>{});
    dlg_->ShowNotice("Remote RAS Error.");
    HWND notice = platform::ui::findTopLevel("System Monitor");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(platform::qt::layoutProblems(notice), std::vector<std::string>{});
    EXPECT_EQ(platform::qt::overlapProblems(notice, *platform::ui::findDialogTemplate(IDD_NOTICE)),
              std::vector<std::string>{});
    dlg_->CloseNotice();
}

// What the screen shows is what the model holds, read back from the pixels: every reading and limit
// with its decimal point, every label, in the normal state and with +12 V in error (and its popup).
TEST_P(WindowOnQt, EveryValueAndLabelReadsBackFromThePixels) {
    if (!platform::qt::ocrAvailable())
        GTEST_SKIP() << "tesseract is not installed (scripts/setup.sh installs it)";
    store("VOLT", "Message", "1");
    HWND w = dlg_->m_hWnd;
    for (int k = 0; k < 2; ++k)
        dlg_->MonitorCycle();
    EXPECT_EQ(platform::qt::unreadTexts(w), std::vector<std::string>{});
    set(2, 10210);
    for (int k = 0; k < 3; ++k)
        dlg_->MonitorCycle();
    ASSERT_EQ(dlg_->ErrorState, 1);
    EXPECT_EQ(platform::qt::unreadTexts(w), std::vector<std::string>{});
    HWND popup = platform::ui::findTopLevel("Popup Message");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(platform::qt::unreadTexts(popup), std::vector<std::string>{});
}

// A value is read with its row: its name is the value, its description the row's label.
TEST_P(WindowOnQt, ValuesAreReadWithTheirRow) {
    for (int k = 0; k < 2; ++k)
        dlg_->MonitorCycle();
    HWND w = dlg_->m_hWnd;
    int status = *GetParam() ? 1016 : 1080; // the +12 V row's status field
    HWND field = GetDlgItem(w, status);
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(platform::qt::widget(field));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), text(status));
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), "+12V");
}

// The focus is drawn where the model has it: on Minimize when the window opens from the tray, where
// the program moved it while the window was in the tray, and wherever the dialog manager moves it.
TEST_P(WindowOnQt, TheFocusIsDrawnWhereTheModelHasIt) {
    HWND w = dlg_->m_hWnd;
    ASSERT_EQ(GetFocus(), GetDlgItem(w, IDC_MINIMIZE));
    auto drawn = [&] { return platform::qt::widget(w)->focusWidget(); };
    EXPECT_EQ(drawn(), platform::qt::widget(GetFocus()));
    ShowWindow(w, SW_HIDE);
    platform::qt::flush();
    SendMessageA(w, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(w, IDC_CLOSE)), TRUE);
    platform::qt::flush();
    SendMessageA(w, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    platform::qt::flush();
    ASSERT_EQ(GetFocus(), GetDlgItem(w, IDC_CLOSE));
    EXPECT_EQ(drawn(), platform::qt::widget(GetFocus()));
    HWND before = GetFocus();
    ASSERT_TRUE(platform::ui::input::key(w, VK_TAB));
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (!platform::ui::preTranslate(m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    platform::qt::flush();
    EXPECT_NE(GetFocus(), before);
    EXPECT_EQ(drawn(), platform::qt::widget(GetFocus()));

    // The window in the tray while +12 V goes wrong: the popup takes the thread's focus; opened
    // again, the window shows the focus where it gets it back, not on a widget Qt chose.
    ShowWindow(w, SW_HIDE);
    platform::qt::flush();
    store("VOLT", "Message", "1");
    set(2, 10210);
    for (int k = 0; k < 3; ++k)
        dlg_->MonitorCycle();
    platform::qt::flush();
    HWND popup = platform::ui::findTopLevel("Popup Message");
    ASSERT_NE(popup, nullptr);
    SendMessageA(w, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    platform::qt::flush();
    HWND own = platform::ui::focusOf(w);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(drawn(), platform::qt::widget(own));
}

// Pixels of an icon's picture that `is` says yes to; the columns they stand in.
struct Pixels {
    int count = 0;
    std::set<int> columns;
};
Pixels pixels(const QImage& image, const std::function<bool(QColor)>& is) {
    Pixels p;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor c = image.pixelColor(x, y); c.alpha() == 255 && is(c)) {
                ++p.count;
                p.columns.insert(x);
            }
    return p;
}

class IconsOnQt : public MonitorTest {
protected:
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    void SetUp() override {
        platform::qt::install();
        RegisterMonitorResources();
    }
    void TearDown() override { platform::ui::setBackend(nullptr); }
    static QImage icon(int id, int size) {
        return platform::qt::iconImage(LoadIconA(nullptr, MAKEINTRESOURCEA(id)), size);
    }
};

TEST_F(IconsOnQt, TheErrorIconIsARedMonitorWithAnUprightMarkTheNormalOneGreenWithAPulseLine) {
    auto red = [](QColor c) { return c.red() >= 160 && c.green() <= 90 && c.blue() <= 90; };
    auto green = [](QColor c) { return c.green() >= 130 && c.red() <= 90 && c.blue() <= 110; };
    // What is left without colour: the light marks on the screen.
    auto light = [](QColor c) { return qGray(c.rgb()) > 200; };
    for (int size : {16, 22, 24, 32}) {
        SCOPED_TRACE(size);
        QImage normal = icon(IDI_TRAY_NORMAL, size), error = icon(IDI_TRAY_ERROR, size);
        ASSERT_EQ(normal.size(), QSize(size, size));
        ASSERT_EQ(error.size(), QSize(size, size));
        EXPECT_EQ(pixels(normal, red).count, 0);
        EXPECT_GT(pixels(error, red).count, size * size / 4);
        EXPECT_EQ(pixels(error, green).count, 0);
        EXPECT_GT(pixels(normal, green).count, size * size / 4);
        // The pulse runs across the screen; the exclamation mark stands in a few middle columns.
        Pixels pulse = pixels(normal, light), mark = pixels(error, light);
        EXPECT_GE(static_cast<int>(pulse.columns.size()), size / 2);
        ASSERT_GT(mark.count, size / 4);
        EXPECT_LE(static_cast<int>(mark.columns.size()), size / 4);
        EXPECT_NEAR((*mark.columns.begin() + *mark.columns.rbegin()) / 2.0, size / 2.0, 1.5);
        // Each size has a picture of its own: one scaled from another size blends its colours.
        for (const QImage& image : {normal, error}) {
            std::set<QRgb> colours;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    colours.insert(image.pixel(x, y));
            EXPECT_LE(colours.size(), 8u) << "a picture scaled to " << size << " px";
        }
    }
    // The program's own icon, in the caption, is the healthy monitor.
    EXPECT_EQ(icon(IDI_MONITOR, 16), icon(IDI_TRAY_NORMAL, 16));
}

INSTANTIATE_TEST_SUITE_P(Views, WindowOnQt, ::testing::Values("", "administrator"),
                         [](const auto& info) { return *info.param ? std::string("Administrator") : std::string("User"); });

} // namespace
} // namespace monitor_test
