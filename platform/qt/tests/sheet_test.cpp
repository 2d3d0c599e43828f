// A property sheet of the framework on Qt: a click on a tab asks the page in front, which may refuse,
// and the pages' widgets change with the model.
#include "qt_fixture.h"

#include "framework/propsheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <functional>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

constexpr UINT kPageA = 9401, kPageB = 9402;

void registerPages() {
    ui::DialogTemplate a;
    a.id = kPageA;
    a.caption = "Watchdog Timer";
    a.style = WS_CHILD | WS_CAPTION | DS_CONTROL;
    a.cx = 200;
    a.cy = 80;
    a.controls = {{1001, "BUTTON", "Enable", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 7, 80, 10}};
    ui::registerDialogTemplate(a);
    ui::DialogTemplate b = a;
    b.id = kPageB;
    b.caption = "Voltage";
    b.controls = {{1002, "EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 7, 7, 60, 12}};
    ui::registerDialogTemplate(b);
}

class Page : public CPropertyPage {
public:
    using CPropertyPage::CPropertyPage;
    BOOL OnKillActive() override {
        ++asked;
        return allowLeave;
    }
    bool allowLeave = true;
    int asked = 0;
};

// Runs `step` from Qt's loop once `ready` holds, checking every 10 ms for at most two seconds.
void when(std::function<bool()> ready, std::function<void()> step, int tries = 200) {
    QTimer::singleShot(10, [=] {
        qt::flush();
        if (ready() || tries == 0) step();
        else when(ready, step, tries - 1);
    });
}

// A person's click in the middle of a tab, where the model draws it.
void clickTab(HWND tab, int index) {
    RECT r = platform::ui::windowInfo(tab)->itemRects.at(static_cast<size_t>(index));
    QPointF at((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(qt::widget(tab), &press);
}

int shownTab(HWND tab) { return platform::ui::windowInfo(tab)->selection; }

// The sheet "System Monitor Property" with the pages "Watchdog Timer" and "Voltage".
struct TwoPages {
    Page a{(registerPages(), kPageA)}, b{kPageB};
    CPropertySheet sheet{"System Monitor Property"};
    TwoPages() {
        sheet.AddPage(&a);
        sheet.AddPage(&b);
    }
};

} // namespace

TEST_F(QtBackendTest, SheetTabsChangePagesUnlessThePageRefuses) {
    TwoPages two;
    Page& a = two.a;
    Page& b = two.b;
    CPropertySheet& sheet = two.sheet;
    HWND tabs = nullptr;
    when([&] { return sheet.m_hWnd && qt::widget(sheet.m_hWnd) && qt::widget(sheet.m_hWnd)->isVisible(); }, [&] {
        tabs = GetDlgItem(sheet.m_hWnd, AFX_IDC_TAB_CONTROL);
        ASSERT_NE(qt::widget(tabs), nullptr);
        EXPECT_EQ(platform::ui::windowInfo(tabs)->items, (std::vector<std::string>{"Watchdog Timer", "Voltage"}));
        a.allowLeave = false;
        clickTab(tabs, 1);
        // Refused: the first page stays in front.
        when([&] { return a.asked == 1; }, [&] {
            qt::flush();
            EXPECT_EQ(a.asked, 1);
            EXPECT_EQ(shownTab(tabs), 0);
            EXPECT_EQ(b.m_hWnd, nullptr);
            a.allowLeave = true;
            clickTab(tabs, 1);
            when([&] { return b.m_hWnd && qt::widget(b.m_hWnd) && qt::widget(b.m_hWnd)->isVisible(); }, [&] {
                ASSERT_NE(b.m_hWnd, nullptr);
                EXPECT_TRUE(qt::widget(b.m_hWnd)->isVisible());
                EXPECT_FALSE(qt::widget(a.m_hWnd)->isVisible());
                EXPECT_EQ(shownTab(tabs), 1);
                EXPECT_EQ(qt::mismatches(sheet.m_hWnd), std::vector<std::string>{});
                qt::widget(sheet.m_hWnd)->close();
            });
        });
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    ASSERT_NE(tabs, nullptr);
}

// A person's keys on the widgets reach the sheet: Ctrl+Tab on a page's control and Ctrl+Shift+Tab
// change the page, Right and Home on the focused tab row too.
TEST_F(QtBackendTest, SheetPagesChangeWithAPersonsKeys) {
    TwoPages two;
    Page& a = two.a;
    Page& b = two.b;
    CPropertySheet& sheet = two.sheet;
    auto press = [](QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent e(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(w, &e);
    };
    HWND tabs = nullptr;
    std::vector<int> seen;
    when([&] { return sheet.m_hWnd && qt::widget(sheet.m_hWnd) && qt::widget(sheet.m_hWnd)->isVisible(); },
         [&] {
             tabs = GetDlgItem(sheet.m_hWnd, AFX_IDC_TAB_CONTROL);
             press(qt::widget(GetDlgItem(a.m_hWnd, 1001)), Qt::Key_Tab, Qt::ControlModifier);
             when([&] { return shownTab(tabs) == 1; },
                  [&] {
                      seen.push_back(shownTab(tabs));
                      press(qt::widget(GetDlgItem(b.m_hWnd, 1002)), Qt::Key_Backtab,
                            Qt::ControlModifier | Qt::ShiftModifier);
                      when([&] { return shownTab(tabs) == 0; },
                           [&] {
                               seen.push_back(shownTab(tabs));
                               SetFocus(tabs);
                               qt::flush();
                               press(qt::widget(tabs), Qt::Key_Right, Qt::NoModifier);
                               when([&] { return shownTab(tabs) == 1; },
                                    [&] {
                                        seen.push_back(shownTab(tabs));
                                        press(qt::widget(tabs), Qt::Key_Home, Qt::NoModifier);
                                        when([&] { return shownTab(tabs) == 0; },
                                             [&] {
                                                 seen.push_back(shownTab(tabs));
                                                 qt::widget(sheet.m_hWnd)->close();
                                             });
                                    });
                           });
                  });
         });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}
