// The popup message window on the Qt backend, offscreen: three error lines with "Buzzer Off"
// offered, every widget where the window layer puts it, drawn to a picture.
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
#include <memory>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

// Builds a popup with three error lines on the Qt backend and compares its widgets with the window
// layer. The line format is stored first, then the popup is created and given items 0 to 2 of
// VOLT. Raising the global BuzzerStartFlag stands for a sounding buzzer, and the message loop must
// run before "Buzzer Off" becomes enabled. Only then are the widgets checked and the picture
// saved.
void store(const std::string& section, const std::string& name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\KX4810D\\" + section).c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Runs the message loop until the button is enabled; bounded, on the virtual clock.
bool runUntilEnabled(HWND button) {
    MSG m;
    // The bound counts messages, not time. The button is tested before GetMessageA, so no further
    // message is awaited once it is enabled.
    for (int i = 0; i < 1000 && !IsWindowEnabled(button) && GetMessageA(&m, nullptr, 0, 0); ++i)
        if (!ui::preTranslate(m)) DispatchMessageA(&m);
    // Asked again, because the loop may also have ended by its bound or by a quit message.
    return IsWindowEnabled(button) != FALSE;
}

} // namespace

TEST(PopupOnQt, ThreeLinesWithBuzzerOffAsAPicture) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::testing::TempMachine machine;
    machine.useVirtualClock();
    machine.useRecordingDevice(); // no mirror controller: the lines carry no mirror state
    qt::install();
    store("VOLT", "Popedit", "%s Power Supply Error");
    {
        auto popup = std::make_unique<CZR_PopupMesbox>();
        ASSERT_EQ(popup->Create(), 1);
        HWND h = popup->GetSafeHwnd();
        for (int item = 0; item < 3; ++item) popup->MakPopupMessageDialog(item, "VOLT");
        BuzzerStartFlag = 1;
        HWND buzzerOff = GetDlgItem(h, 1015);
        ASSERT_TRUE(runUntilEnabled(buzzerOff));
        qt::flush();

        EXPECT_EQ(qt::mismatches(h), std::vector<std::string>{});
        EXPECT_EQ(qt::layoutProblems(h), std::vector<std::string>{});
        if (qt::ocrAvailable()) {
            EXPECT_EQ(qt::unreadTexts(h), std::vector<std::string>{});
        }
        EXPECT_EQ(qt::overlapProblems(h, *ui::findDialogTemplate(102)), std::vector<std::string>{});
        auto* button = qobject_cast<QPushButton*>(qt::widget(buzzerOff));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), "Buzzer Off");
        EXPECT_TRUE(button->isEnabled());
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(qt::widget(GetDlgItem(h, 6000 + i))->isVisible()) << i;
        EXPECT_FALSE(qt::widget(GetDlgItem(h, 6003))->isVisible());

        // The run with other fonts draws the same window at the same time: a folder of its own each.
        const std::filesystem::path dir = std::filesystem::path(SCREENSHOT_DIR) /
                                          (std::getenv("FONTCONFIG_FILE") ? "other-fonts" : "template-fonts");
        std::filesystem::create_directories(dir);
        auto png = dir / "popup-3.png";
        ASSERT_TRUE(qt::saveScreenshot(h, png));
        RECT w{};
        GetWindowRect(h, &w);
        QImage image(QString::fromStdString(png.string()));
        EXPECT_EQ(image.size(), QSize(w.right - w.left, w.bottom - w.top));
        BuzzerStartFlag = 0;
    }
    ui::setBackend(nullptr);
}
