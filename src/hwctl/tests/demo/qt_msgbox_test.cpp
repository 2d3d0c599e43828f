// The message box on the Qt backend, offscreen: one to four buttons as pictures, every widget where
// the window layer puts it, and the close box giving the cancel code.
#include "hwctl.h"

#include "platform/qt.h"
#include "platform/qt_ocr.h"
#include "platform/testing/temp_machine.h"
#include "platform/ui.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

// Shows the message box with one to four buttons and checks each from inside its own modal loop.
// DoModal does not return while the box is open, so the test first fills g_caption and g_action
// and sets a thread timer; actOnBox then finds the box by its caption and runs the action. The
// action compares the widgets, saves a picture and closes the box, which lets DoModal return. The
// picture is read back only after that.
std::function<void(HWND)> g_action;
std::string g_caption;

// Acts on the box once it is shown, from a timer of the thread that runs its modal loop.
void CALLBACK actOnBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = ui::findTopLevel(g_caption);
    // The box is not up yet; the timer is left running, so the next tick tries again.
    if (!box) return;
    // Killed before the action, so that messages handled during the action cannot start it a
    // second time.
    KillTimer(nullptr, id);
    g_action(box);
}

} // namespace

TEST(MsgboxOnQt, OneToFourButtonsAsPicturesWithWidgetsWhereTheModelPutsThem) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::testing::TempMachine machine;
    qt::install();
    const char* labels[4][4] = {{"OK"}, {"OK", "Cancel"}, {"Yes", "No", "Cancel"}, {"Yes", "No", "Cancel", "Help"}};
    const char* captions[4] = {"Error Message", "Reset Message", "Confirmation Message", "Confirmation Message"};
    const char* lines[4][2] = {{"The monitoring driver does not answer.", " "},
                               {"Reset the error state of all items?", "The outputs and the LED are switched off."},
                               {"The settings have been changed.", "Save the changes?"},
                               {"The settings have been changed.", "Save the changes?"}};
    // The run with other fonts draws the same boxes at the same time: a folder of its own each.
    const std::filesystem::path dir = std::filesystem::path(SCREENSHOT_DIR) /
                                      (std::getenv("FONTCONFIG_FILE") ? "other-fonts" : "template-fonts");
    std::filesystem::create_directories(dir);
    for (int count = 1; count <= 4; ++count) {
        SCOPED_TRACE(count);
        CZR_MdlMsgbox box;
        box.m_strMessage[0] = lines[count - 1][0];
        box.m_strMessage[1] = lines[count - 1][1];
        for (int i = 0; i < count; ++i) box.m_strButton[i] = labels[count - 1][i];
        box.m_strTitle = captions[count - 1];
        box.m_nButtonCount = count;
        box.m_nDefaultButton = count == 2 ? 2 : 1;
        g_caption = captions[count - 1];
        auto png = dir / ("msgbox-" + std::to_string(count) + ".png");
        g_action = [&](HWND dlg) {
            EXPECT_EQ(qt::mismatches(dlg), std::vector<std::string>{});
            EXPECT_EQ(qt::layoutProblems(dlg), std::vector<std::string>{});
            EXPECT_EQ(qt::overlapProblems(dlg, *platform::ui::findDialogTemplate(151)), std::vector<std::string>{});
            for (int i = 0; i < count; ++i) {
                auto* b = qobject_cast<QPushButton*>(qt::widget(GetDlgItem(dlg, 5500 + i)));
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->text().toStdString(), labels[count - 1][i]);
                EXPECT_EQ(b->isDefault(), i + 1 == box.m_nDefaultButton);
            }
            EXPECT_FALSE(qt::widget(GetDlgItem(dlg, 1005))->isVisible());
            EXPECT_TRUE(qt::saveScreenshot(dlg, png));
            // The lines and the buttons read back from the pixels.
            if (qt::ocrAvailable()) {
                EXPECT_EQ(qt::unreadTexts(dlg), std::vector<std::string>{});
            }
            qt::widget(dlg)->close(); // the close box
        };
        SetTimer(nullptr, 0, 10, actOnBox);
        EXPECT_EQ(box.DoModal(), IDCANCEL);
        QImage image(QString::fromStdString(png.string()));
        // Template 151's 234 x 65 units in the face's base units (357 x 131 with the templates'
        // 6 x 13), with the frame and caption around them.
        SIZE base = platform::ui::dialogBaseUnits();
        EXPECT_EQ(image.size(), QSize(MulDiv(234, base.cx, 4) + 6, MulDiv(65, base.cy, 8) + 25));
    }
    ui::setBackend(nullptr);
}
