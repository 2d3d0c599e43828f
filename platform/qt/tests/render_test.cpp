// The widgets show the model: where it puts windows, what they say and how they look.
#include "helpers/msgbox.h"
#include "helpers/panel.h"
#include "qt_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <set>

namespace ui = platform::ui;
namespace qt = platform::qt;

namespace {

// An empty list of mismatches could also come from a window with nothing in it, so the second
// check demands at least one child.
void expectWidgetsWhereTheModelPutsThem(HWND top) {
    EXPECT_EQ(qt::mismatches(top), std::vector<std::string>{});
    EXPECT_FALSE(ui::children(top).empty());
}

// How many distinct colours an area of a picture has: a drawn button is never one plain colour.
int colours(const QImage& image, QRect area) {
    area = area.intersected(image.rect()); // a fourth button may reach past the frame
    std::set<QRgb> seen;
    // QRect's bottom() and right() are the last row and column inside the area, hence `<=`. An
    // area wholly outside the picture becomes empty here, the loops do not run and the count is 0,
    // which fails the callers' EXPECT_GT.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// A square XPM picture of one colour, kept with the pointers to its lines.
struct Square {
    std::vector<std::string> lines;
    // These point into the strings of `lines`, so they hold only while this object lives and its
    // lines stay unchanged. A copy of a Square would still point into the original's strings.
    std::vector<const char*> pointers;
    // An XPM starts with "width height colours characters-per-pixel", then its colour table. For
    // size 16 and "#0000FF" that is "16 16 1 1" and "x c #0000FF".
    explicit Square(int size, const char* colour)
        : lines{std::to_string(size) + " " + std::to_string(size) + " 1 1", std::string("x c ") + colour} {
        // Adds the rows of pixels: size 16 gives 18 lines, the last 16 of them sixteen times 'x'.
        // The pointers are taken only after this, because growing the vector may move its strings.
        lines.resize(2 + size, std::string(size, 'x'));
        for (const auto& l : lines) pointers.push_back(l.c_str());
    }
    // Hands out the inner pointer array and no copy of it, so the Square has to outlive every use
    // of the result.
    ui::IconPicture picture() const { return pointers.data(); }
};

} // namespace

// Two icons are registered, one with two pictures and one with a name alone, and their images are
// checked both directly and through a dialog's control.
TEST_F(QtBackendTest, AnIconsOwnPictureIsDrawnAtTheNearestSizeAndANameAloneGetsABadge) {
    // Each size has its own colour, so the colour of the middle pixel tells which of the two
    // pictures was used: blue for 16, green for 32.
    Square small(16, "#0000FF"), large(32, "#00FF00");
    ui::registerIcon(9401, "pictured", {small.picture(), large.picture()});
    ui::registerIcon(9402, "named");
    HICON pictured = LoadIconA(nullptr, MAKEINTRESOURCEA(9401));
    EXPECT_EQ(ui::iconName(pictured), "pictured");
    EXPECT_EQ(qt::iconImage(pictured, 16).pixelColor(8, 8), QColor(0, 0, 255));
    EXPECT_EQ(qt::iconImage(pictured, 32).pixelColor(16, 16), QColor(0, 255, 0));
    QImage badge = qt::iconImage(LoadIconA(nullptr, MAKEINTRESOURCEA(9402)), 32);
    EXPECT_GT(colours(badge, badge.rect()), 2); // a letter on a coloured ground
    // Exactly one colour over the whole image means that the picture fills it, without a
    // transparent edge or a blend from scaling.
    EXPECT_EQ(colours(qt::iconImage(pictured, 32), QRect(0, 0, 32, 32)), 1);

    // A dialog's icon control shows the picture of its size.
    HWND dlg = keep(panel::create());
    // The message changes only the window's state; the label gets its pixmap when pump() flushes.
    // The cast below relies on makeWidget creating a QLabel for an icon static.
    SendDlgItemMessageA(dlg, panel::kIcon, STM_SETICON, reinterpret_cast<WPARAM>(pictured), 0);
    ShowWindow(dlg, SW_SHOW);
    pump();
    QImage shown = static_cast<QLabel*>(qt::widget(GetDlgItem(dlg, panel::kIcon)))->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(0, 255, 0));
}

// Each round builds one box, checks its widgets against the model, then saves it and looks for the
// buttons and the caption in the saved picture.
TEST_F(QtBackendTest, MessageBoxWithOneToFourButtonsRendersToPng) {
    const std::vector<std::vector<std::string>> shapes = {
        {"OK"}, {"OK", "Cancel"}, {"Yes", "No", "Cancel"}, {"Retry", "Skip", "Stop", "Help"}};
    const char* captions[] = {"Error Message", "Confirmation Message", "Confirmation Message", "Confirmation Message"};
    // The directory has to exist before a picture is saved into it.
    std::filesystem::create_directories(SCREENSHOT_DIR);
    for (size_t n = 0; n < shapes.size(); ++n) {
        // The shape at index n has n + 1 buttons, so the trace names the button count, as do the
        // file names msgbox-1.png to msgbox-4.png.
        SCOPED_TRACE(n + 1);
        msgbox::Box box;
        box.title = captions[n];
        box.line1 = n == 0 ? "The monitoring driver does not answer." : "The settings have been changed.";
        box.line2 = n == 0 ? " " : "Save the changes?";
        box.buttons = shapes[n];
        // Buttons are counted from 1 here but from 0 in the loop below, where i == 0 is expected
        // to be the default one.
        box.defaultButton = 1;
        HWND dlg = keep(msgbox::create(box));
        ASSERT_NE(dlg, nullptr);
        ShowWindow(dlg, SW_SHOW);
        pump();
        expectWidgetsWhereTheModelPutsThem(dlg);
        EXPECT_FALSE(qt::widget(GetDlgItem(dlg, 1005))->isVisible());
        for (size_t i = 0; i < shapes[n].size(); ++i) {
            // The buttons have consecutive ids from 5500: "Retry", "Skip", "Stop" and "Help" are
            // 5500 to 5503. qobject_cast yields null if the widget is of another type, which the
            // next line catches.
            auto* b = qobject_cast<QPushButton*>(qt::widget(GetDlgItem(dlg, 5500 + static_cast<int>(i))));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text().toStdString(), shapes[n][i]);
            EXPECT_EQ(b->isDefault(), i == 0);
        }
        EXPECT_TRUE(qt::widget(GetDlgItem(dlg, 5500))->hasFocus());

        auto path = std::filesystem::path(SCREENSHOT_DIR) / ("msgbox-" + std::to_string(n + 1) + ".png");
        ASSERT_TRUE(qt::saveScreenshot(dlg, path));
        // The picture is read back from disk, so the checks below cover the written file and not
        // just the widgets.
        QImage image(QString::fromStdString(path.string()));
        RECT wr;
        GetWindowRect(dlg, &wr);
        // The expected size is that of the whole window with its frame, not of the client area;
        // the sums below depend on it.
        ASSERT_EQ(image.size(), QSize(wr.right - wr.left, wr.bottom - wr.top));
        for (size_t i = 0; i < shapes[n].size(); ++i) {
            RECT br;
            GetWindowRect(GetDlgItem(dlg, 5500 + static_cast<int>(i)), &br);
            // Both rectangles are in screen coordinates; subtracting the window's corner gives the
            // place in the picture. A button at x 140 in a window at x 100 starts at column 40.
            QRect inImage(br.left - wr.left, br.top - wr.top, br.right - br.left, br.bottom - br.top);
            EXPECT_GT(colours(image, inImage), 3) << "button " << i + 1 << " not drawn";
        }
        RECT cr;
        GetClientRect(dlg, &cr);
        // A client rectangle starts at 0,0, so cr.bottom is the client height. The picture's
        // height less that is the height of the frame and caption: 150 rows with a client area of
        // 120 leave the top 30 to examine.
        EXPECT_GT(colours(image, QRect(0, 0, image.width(), image.height() - cr.bottom)), 3) << "no caption drawn";
        // The handle stays in the fixture's list, but TearDown asks IsWindow before destroying, so
        // closing the box here is allowed and the next round starts without it.
        DestroyWindow(dlg);
    }
}

TEST_F(QtBackendTest, WidgetRectanglesAreTheModelsAndFollowItsMoves) {
    HWND dlg = keep(panel::create());
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    pump();
    EXPECT_EQ(static_cast<int>(ui::children(dlg).size()), panel::kControls);
    expectWidgetsWhereTheModelPutsThem(dlg);
    std::filesystem::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(qt::saveScreenshot(dlg, std::filesystem::path(SCREENSHOT_DIR) / "settings-page.png"));

    // SWP_NOSIZE makes the two zeros after the position meaningless: the dialog moves and keeps
    // its size. The button below is placed in the dialog's client coordinates, so the dialog's own
    // move does not enter its numbers.
    SetWindowPos(dlg, nullptr, 140, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MoveWindow(GetDlgItem(dlg, IDOK), 10, 150, 80, 30, TRUE);
    ShowWindow(GetDlgItem(dlg, IDCANCEL), SW_HIDE);
    pump();
    expectWidgetsWhereTheModelPutsThem(dlg);
    EXPECT_EQ(qt::widget(GetDlgItem(dlg, IDOK))->size(), QSize(80, 30));

    // The check sees a widget that is not where the model says, until the model's next change.
    qt::widget(GetDlgItem(dlg, IDOK))->move(11, 150);
    // Both changes go past the model straight to the widgets, to produce one mismatch of
    // visibility and one of position.
    qt::widget(GetDlgItem(dlg, 100))->hide();
    auto wrong = qt::mismatches(dlg);
    // Stops the test before the two entries are indexed if there are fewer of them.
    ASSERT_EQ(wrong.size(), 2u);
    EXPECT_EQ(wrong[0], "STATIC 100: hidden, but shown in the model");
    EXPECT_NE(wrong[1].find("BUTTON 1: widget ("), std::string::npos) << wrong[1];
    // The model still has the button at x 10 and the widget stands at 11. Moving to 12 is a real
    // change in the model, so the flush places the widget anew and its mismatch goes away.
    SetWindowPos(GetDlgItem(dlg, IDOK), nullptr, 12, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump();
    EXPECT_EQ(qt::mismatches(dlg).size(), 1u); // the label's widget is still hidden: nothing changed it
}

// A mnemonic is drawn as the platform draws it with its keyboard cues shown: the letter underlined,
// always. Against the same text without the mark, the picture differs by one short line under one
// letter; "&&" is drawn as the "&" of a static that shows "&" as it is (SS_NOPREFIX).
TEST_F(QtBackendTest, AMnemonicIsItsLetterUnderlined) {
    ui::DialogTemplate t;
    t.id = 9310;
    t.caption = "Mnemonics";
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 200;
    t.cy = 120;
    const std::pair<const char*, DWORD> kinds[] = {{"STATIC", 0},
                                                   {"BUTTON", BS_AUTOCHECKBOX},
                                                   {"BUTTON", BS_AUTORADIOBUTTON},
                                                   {"BUTTON", BS_PUSHBUTTON},
                                                   {"BUTTON", BS_GROUPBOX}};
    // Each kind takes two ids and one row: 10 and 11 at y 2, 12 and 13 at y 20, up to 18 and 19 at
    // y 74. The loop that compares them computes the same ids from k.
    int id = 10, y = 2;
    for (auto [cls, style] : kinds) {
        // The marked text and its plain twin have the same class, style and size, so the mark is
        // the only thing that may change their pictures.
        t.controls.push_back({id, cls, "Hom&e", WS_VISIBLE | style, 4, y, 60, 14});
        t.controls.push_back({id + 1, cls, "Home", WS_VISIBLE | style, 70, y, 60, 14});
        id += 2;
        y += 18;
    }
    t.controls.push_back({40, "STATIC", "A && B", WS_VISIBLE, 4, y, 60, 10});
    t.controls.push_back({41, "STATIC", "A & B", WS_VISIBLE | SS_NOPREFIX, 70, y, 60, 10});
    ui::registerDialogTemplate(t);
    HWND dlg = keep(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9310), nullptr, nullptr, 0));
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    pump();
    // grab() renders the widget alone with its own corner as origin, so the different places of a
    // pair in the dialog do not matter.
    auto picture = [&](int control) { return qt::widget(GetDlgItem(dlg, control))->grab().toImage(); };
    // The width of a 'W' serves as a generous upper limit for the underline of the 'e'.
    int letter = QFontMetrics(qt::widget(GetDlgItem(dlg, 10))->font()).horizontalAdvance('W');
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(std::string(kinds[k].first) + " " + std::to_string(kinds[k].second));
        QImage marked = picture(10 + 2 * k), plain = picture(11 + 2 * k);
        ASSERT_EQ(marked.size(), plain.size());
        std::set<int> rows;
        // The limits start inverted, so the first differing pixel sets both. If none differs,
        // `rows` stays empty and the assertion ends the test before they are used.
        int left = marked.width(), right = -1;
        for (int yy = 0; yy < marked.height(); ++yy)
            for (int x = 0; x < marked.width(); ++x)
                if (marked.pixel(x, yy) != plain.pixel(x, yy)) {
                    rows.insert(yy);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_FALSE(rows.empty()) << "no underline";
        EXPECT_LE(rows.size(), 2u) << "more than a line differs";
        // Both ends are included, hence the + 1: differences from column 20 to 25 make a line of 6
        // pixels.
        EXPECT_LE(right - left + 1, letter) << "the line is longer than the letter";
    }
    EXPECT_EQ(picture(40), picture(41));
    EXPECT_EQ(qt::layoutProblems(dlg), std::vector<std::string>{});
}

// The first half checks the widgets after creation, the second changes the model through window
// messages and checks them again. `c` and `t` are kept across the changes, so the combo and list
// widgets must be updated in place, not replaced.
TEST_F(QtBackendTest, TextsStatesAndContentsFollowTheModel) {
    HWND dlg = keep(panel::create());
    ShowWindow(dlg, SW_SHOW);
    pump();
    HWND label = GetDlgItem(dlg, 100), edit = GetDlgItem(dlg, 101), check = GetDlgItem(dlg, 103);
    HWND combo = GetDlgItem(dlg, 104), list = GetDlgItem(dlg, panel::kList), ok = GetDlgItem(dlg, IDOK);
    EXPECT_EQ(static_cast<QLabel*>(qt::widget(label))->text(),
              "Item &1:"); // the mark is drawn as an underline
    EXPECT_EQ(static_cast<QLineEdit*>(qt::widget(edit))->text(), "10");    // the up-down's buddy
    auto* c = static_cast<QComboBox*>(qt::widget(combo));
    ASSERT_EQ(c->count(), 4);
    EXPECT_EQ(c->itemText(3), "Both");
    EXPECT_EQ(c->currentIndex(), 0);
    auto* t = static_cast<QTreeWidget*>(qt::widget(list));
    ASSERT_EQ(t->topLevelItemCount(), 3);
    EXPECT_EQ(t->headerItem()->text(1), "Value");
    EXPECT_EQ(t->topLevelItem(2)->text(2), "Error");
    EXPECT_FALSE(static_cast<QLabel*>(qt::widget(GetDlgItem(dlg, panel::kIcon)))->pixmap().isNull());
    EXPECT_EQ(qt::widget(dlg)->windowTitle(), "Monitor Settings");

    SetWindowTextA(dlg, "Monitor Settings (changed)");
    SetWindowTextA(label, "Voltage:");
    EnableWindow(ok, FALSE);
    CheckDlgButton(dlg, 103, BST_CHECKED);
    SendMessageA(combo, CB_SETCURSEL, 2, 0);
    // The position is set on the up-down, control 102, yet it is read from the edit, 101, as the
    // buddy shows it.
    SendMessageA(GetDlgItem(dlg, 102), UDM_SETPOS, 0, 42);
    SendMessageA(list, LVM_DELETEITEM, 0, 0);
    ShowWindow(GetDlgItem(dlg, 105), SW_HIDE);
    SetFocus(GetDlgItem(dlg, 106));
    pump();
    EXPECT_EQ(qt::widget(dlg)->windowTitle(), "Monitor Settings (changed)");
    EXPECT_EQ(static_cast<QLabel*>(qt::widget(label))->text(), "Voltage:");
    EXPECT_FALSE(qt::widget(ok)->isEnabled());
    EXPECT_TRUE(static_cast<QCheckBox*>(qt::widget(check))->isChecked());
    EXPECT_EQ(c->currentIndex(), 2);
    EXPECT_EQ(static_cast<QLineEdit*>(qt::widget(edit))->text(), "42");
    EXPECT_EQ(t->topLevelItemCount(), 2);
    EXPECT_FALSE(qt::widget(GetDlgItem(dlg, 105))->isVisible());
    EXPECT_TRUE(qt::widget(GetDlgItem(dlg, 106))->hasFocus());

    DestroyWindow(GetDlgItem(dlg, 107));
    pump();
    EXPECT_EQ(qt::widget(GetDlgItem(dlg, 107)), nullptr);
}

namespace {
// A global, so that the test can change the colour between two paintings while the dialog
// procedure keeps its plain signature.
COLORREF g_labelColour = RGB(255, 0, 0);
// For WM_CTLCOLORSTATIC, w is the device context to set up and l the control that asks. The brush
// returned is the background; other controls and messages go on to the panel's own procedure.
INT_PTR CALLBACK colourProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 100) {
        SetTextColor(reinterpret_cast<HDC>(w), g_labelColour);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return panel::proc(dlg, msg, w, l);
}
} // namespace

TEST_F(QtBackendTest, FontsMapToASansFaceAndTextColoursComeFromTheParent) {
    ui::registerDialogTemplate(panel::page());
    // The dialog is created here and not with panel::create(), because it needs colourProc as its
    // procedure.
    HWND dlg = keep(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(9300), nullptr, colourProc, 0));
    ShowWindow(dlg, SW_SHOW);
    pump();
    QWidget* label = qt::widget(GetDlgItem(dlg, 100));
    QFont normal = label->font();
    // 8 points at 96 dots per inch are 11 pixels; the narrow dialog face is matched a size smaller,
    // with the dialog base units of the platform's own font.
    EXPECT_EQ(normal.pixelSize(), 10);
    EXPECT_FALSE(normal.bold());
    EXPECT_EQ(normal.styleHint(), QFont::SansSerif);
    if (QFontInfo(normal).family() == "Liberation Sans") {
        // The low word is the width, 6, and the high word the height, 13. This holds for one font
        // only, so it is checked just where Qt really found that one.
        EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 13));
    }
    // A negative height asks for the size of the characters without the internal leading, so -11
    // means 11 pixels.
    HFONT arial = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    SendMessageA(GetDlgItem(dlg, 105), WM_SETFONT, reinterpret_cast<WPARAM>(arial), TRUE);
    pump();
    EXPECT_EQ(qt::widget(GetDlgItem(dlg, 105))->font().pixelSize(), 11); // a face of its own size stays
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // A disabled label is drawn in the style's grey, not in the program's colour.
    EnableWindow(GetDlgItem(dlg, 100), FALSE);
    pump();
    EXPECT_NE(label->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(255, 0, 0));
    EnableWindow(GetDlgItem(dlg, 100), TRUE);
    pump();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Control 105 is not the one colourProc colours, so its text has to stay black.
    EXPECT_EQ(qt::widget(GetDlgItem(dlg, 105))->palette().color(QPalette::WindowText), QColor(0, 0, 0));

    HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    SendMessageA(GetDlgItem(dlg, 100), WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    g_labelColour = RGB(0, 128, 0);
    // A new value in the variable tells the window nothing; invalidating the label makes it ask
    // its parent for colours again.
    InvalidateRect(GetDlgItem(dlg, 100), nullptr, TRUE);
    pump();
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    DeleteObject(bold);
    DeleteObject(arial);
}
