// The settings sheet drawn by the Qt backend, offscreen: every page's texts fit their controls with
// the dialog font, every tab label is drawn, and greyed controls are drawn grey.
#include "setup_fixture.h"
#include "sheet.h"

#include "platform/qt.h"
#include "platform/qt_ocr.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <filesystem>
#include <protocols/hwsentry.h>
#include <set>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

constexpr DWORD kGetDrvVersion = hwsentry::GetDrvVersion;
constexpr const char* kTitle = "System Monitor Property";

class HwsetupOnQt : public SetupTest {
protected:
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    HwsetupOnQt() : device_(machine_.useRecordingDevice()) {
        machine_.useVirtualClock();
        device_.addDevice("Hwsentry");
        device_.setDefault(kGetDrvVersion, {ERROR_SUCCESS, {1, 2}});
        qt::install();
    }
    ~HwsetupOnQt() override { ui::setBackend(nullptr); }

    // Runs the sheet modally; `look` sees it shown and up to date on the screen, then it is cancelled.
    void WithSheet(const std::function<void(CZR_PropertySheet&, HWND)>& look) {
        CZR_PropertySheet sheet;
        sheet.SetTitle(kTitle);
        BoxScript script;
        script.Then(kTitle, [&](HWND w) {
            qt::flush();
            look(sheet, w);
            EndDialog(w, IDCANCEL);
        });
        sheet.DoModal();
        EXPECT_TRUE(script.Done());
    }
    static void ShowTab(HWND sheet, int index) {
        ASSERT_TRUE(ui::input::choose(GetDlgItem(sheet, AFX_IDC_TAB_CONTROL), index));
        Pump();
        qt::flush();
    }
    // Pixels of `colour` inside `r` of the picture; smoothed text has its colour only near the
    // middle of a stroke, so a pixel within `tolerance` of it in each channel counts.
    static int Count(const QImage& image, const QRect& r, QColor colour, int tolerance = 0) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                n += std::abs(c.red() - colour.red()) <= tolerance &&
                     std::abs(c.green() - colour.green()) <= tolerance &&
                     std::abs(c.blue() - colour.blue()) <= tolerance;
            }
        return n;
    }
    static constexpr int kSmoothed = 48;
    // Where a control is in the sheet's picture (frame and caption included).
    static QRect InPicture(HWND sheet, HWND control) {
        RECT w{}, c{};
        GetWindowRect(sheet, &w);
        GetWindowRect(control, &c);
        return QRect(c.left - w.left, c.top - w.top, c.right - c.left, c.bottom - c.top);
    }

    platform::testing::RecordingDevice& device_;
};

TEST_F(HwsetupOnQt, EveryPageHoldsItsTextsAndKeepsItsControlsApart) {
    WithSheet([&](CZR_PropertySheet& sheet, HWND w) {
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            ShowTab(w, i);
            CPropertyPage* page = sheet.GetPage(i);
            SCOPED_TRACE(page->GetCaption().str());
            ASSERT_NE(page->m_hWnd, nullptr);
            EXPECT_EQ(qt::layoutProblems(w), std::vector<std::string>{});
            const auto* t = ui::findDialogTemplate(static_cast<int>(page->m_nIDTemplate));
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(qt::overlapProblems(page->m_hWnd, *t), std::vector<std::string>{});
            EXPECT_EQ(qt::mismatches(w), std::vector<std::string>{});
        }
    });
}

// Every label, button and tab of every page, read back from the pixels, says what the model holds.
TEST_F(HwsetupOnQt, EveryPagesTextsReadBackFromThePixels) {
    if (!qt::ocrAvailable()) GTEST_SKIP() << "tesseract is not installed (scripts/setup.sh installs it)";
    WithSheet([&](CZR_PropertySheet& sheet, HWND w) {
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            ShowTab(w, i);
            SCOPED_TRACE(sheet.GetPage(i)->GetCaption().str());
            EXPECT_EQ(qt::unreadTexts(w), std::vector<std::string>{});
        }
    });
}

// What assistive technology reads, through Qt's accessibility interface: every field of every page
// named (from the label before it), the tab row a list of twelve page tabs named as they read.
TEST_F(HwsetupOnQt, EveryFieldHasAnAccessibleNameAndTheTabsArePageTabs) {
    WithSheet([&](CZR_PropertySheet& sheet, HWND w) {
        QAccessibleInterface* row =
            QAccessible::queryAccessibleInterface(qt::widget(GetDlgItem(w, AFX_IDC_TAB_CONTROL)));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::PageTabList);
        ASSERT_EQ(row->childCount(), 12);
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            QAccessibleInterface* tab = row->child(i);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_EQ(tab->text(QAccessible::Name).toStdString(), sheet.GetPage(i)->GetCaption().str());
        }
        const std::set<QAccessible::Role> fields{QAccessible::EditableText, QAccessible::ComboBox,
                                                 QAccessible::List,         QAccessible::Tree,
                                                 QAccessible::Table,        QAccessible::SpinBox};
        int named = 0;
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            ShowTab(w, i);
            SCOPED_TRACE(sheet.GetPage(i)->GetCaption().str());
            EXPECT_TRUE(row->child(i)->state().selected);
            for (QWidget* control : qt::widget(sheet.GetPage(i)->m_hWnd)->findChildren<QWidget*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
                if (!a || !control->isVisibleTo(control->window()) || !fields.count(a->role())) continue;
                ++named;
                EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
                    << control->metaObject()->className() << " role " << a->role() << " has no name";
            }
        }
        EXPECT_GT(named, 12); // the pages' edits, combo boxes and spin controls were seen
    });
}

TEST_F(HwsetupOnQt, TheFirstPageShowsAllTwelveTabLabelsAndTheButtonsUnderTheTabs) {
    WithSheet([&](CZR_PropertySheet&, HWND w) {
        HWND tab = GetDlgItem(w, AFX_IDC_TAB_CONTROL);
        auto info = ui::windowInfo(tab);
        ASSERT_EQ(info->items.size(), 12u);
        EXPECT_GT(SendMessageA(tab, TCM_GETROWCOUNT, 0, 0), 1);
        QImage image = qt::screenshot(w);
        std::filesystem::create_directories(SCREENSHOT_DIR);
        image.save(QString::fromLatin1(SCREENSHOT_DIR "/hwsetup-sheet.png"));
        QRect control = InPicture(w, tab);
        QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        for (size_t i = 0; i < info->items.size(); ++i) {
            SCOPED_TRACE(info->items[i]);
            const RECT& r = info->itemRects[i];
            QRect inTab = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).translated(control.topLeft());
            EXPECT_TRUE(control.contains(inTab));
            // A label is some tens of text pixels; an empty or cut tab has none or few.
            EXPECT_GT(Count(image, inTab.adjusted(3, 3, -3, -3), text, kSmoothed), 15);
        }
        // The focused push button has the default button's dark frame all round it, as the
        // platform's dialog manager draws it; the other has none.
        ::SetFocus(GetDlgItem(w, 1101));
        qt::flush();
        QImage focused = qt::screenshot(w);
        for (int id : {1101, 1102}) {
            QRect b = InPicture(w, GetDlgItem(w, id));
            int dark = Count(focused, QRect(b.left(), b.top(), b.width(), 1), QColor(0, 0, 0), 40);
            if (id == 1101)
                EXPECT_GE(dark, b.width() - 2) << "OK's top edge";
            else
                EXPECT_LT(dark, b.width() / 2) << "Cancel's top edge";
        }
        // The own buttons end under the tabs' right edge: no band beside the tabs.
        RECT cancel{}, tabs{};
        GetWindowRect(GetDlgItem(w, 1102), &cancel);
        GetWindowRect(tab, &tabs);
        EXPECT_EQ(cancel.right, tabs.right);
    });
}

TEST_F(HwsetupOnQt, TheCaptionShowsTheProgramsOwnIcon) {
    WithSheet([&](CZR_PropertySheet&, HWND w) {
        HICON icon = ui::windowInfo(w)->icon;
        ASSERT_EQ(ui::iconName(icon), "hwsetup");
        // The monitor's blue settings screen, drawn where the caption shows the icon.
        QColor screen(0x1e, 0x6f, 0xd0);
        QImage picture = qt::iconImage(icon, 16);
        ASSERT_EQ(picture.size(), QSize(16, 16));
        EXPECT_GT(Count(picture, picture.rect(), screen), 16 * 16 / 4);
        RECT client{};
        GetClientRect(w, &client);
        QImage image = qt::screenshot(w);
        int near = 0; // the picture scaled to the caption's height: colours near the screen's
        QRect caption(0, 0, 24, image.height() - client.bottom);
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x) {
                QColor c = image.pixelColor(x, y);
                near += std::abs(c.red() - screen.red()) + std::abs(c.green() - screen.green()) +
                            std::abs(c.blue() - screen.blue()) <
                        30;
            }
        EXPECT_GT(near, 30);
    });
}

TEST_F(HwsetupOnQt, ADisabledPageIsDrawnInTheDisabledColour) {
    Store("NETRAS", "Flag", "0");
    WithSheet([&](CZR_PropertySheet& sheet, HWND w) {
        ShowTab(w, 10); // Remote RAS: Enable off greys everything else
        HWND page = sheet.GetPage(10)->m_hWnd;
        HWND voltage = GetDlgItem(page, 1085), enable = GetDlgItem(page, 1084);
        ASSERT_FALSE(IsWindowEnabled(voltage));
        ASSERT_TRUE(IsWindowEnabled(enable));
        QImage image = qt::screenshot(w);
        std::filesystem::create_directories(SCREENSHOT_DIR);
        image.save(QString::fromLatin1(SCREENSHOT_DIR "/hwsetup-remote-ras-disabled.png"));
        QPalette palette = QApplication::palette();
        QColor grey = palette.color(QPalette::Disabled, QPalette::WindowText);
        QColor black = palette.color(QPalette::Active, QPalette::WindowText);
        ASSERT_NE(grey.rgb(), black.rgb());
        for (int id : {1085, 1094, 1095}) {
            SCOPED_TRACE(id);
            QRect r = InPicture(w, GetDlgItem(page, id));
            if (id == 1094) r.setHeight(QFontMetrics(qt::widget(voltage)->font()).height()); // the title's line
            EXPECT_GT(Count(image, r, grey, kSmoothed / 4), 10);
            EXPECT_EQ(Count(image, r, black, kSmoothed), 0);
        }
        // The enabled box beside them keeps the text colour.
        EXPECT_GT(Count(image, InPicture(w, enable), black, kSmoothed), 10);
    });
}

} // namespace
