// The screen checked against the model: every widget at its window's rectangle, shown when it is.
#include "input.h"

#include <windows.h>

#include <sstream>

namespace platform::qt {

namespace {

// Compares what Qt laid out with what the model and a dialog template ask for, and returns each
// finding as a line of text. All three entry points first run flush(), which applies waiting
// changes only on Qt's thread, so they belong there. One compares rectangles and visibility with
// the model, one measures texts, tabs and list columns against the room they have, and one looks
// for controls that overlap on the screen but not in the template. They change no widget
// themselves; an empty result means that nothing was found.
QRect rectOf(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::string describe(const QRect& r) {
    std::ostringstream out;
    out << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
    return out.str();
}

} // namespace

// A missing window or widget ends the check with a single entry, since there is nothing to measure
// the children against. Otherwise the findings add up, so one call reports all the differences it
// meets.
std::vector<std::string> mismatches(HWND top) {
    flush();
    std::vector<std::string> out;
    auto topInfo = ui::windowInfo(top);
    QWidget* topWidget = widget(top);
    if (!topInfo || !topWidget) return {"no widget for the window"};
    // geometry() leaves out the desktop's frame, so it is the client area it must equal, the same
    // rectangle apply() sets.
    if (topWidget->geometry() != rectOf(topInfo->clientRect))
        out.push_back("window: widget " + describe(topWidget->geometry()) + ", client area " +
                      describe(rectOf(topInfo->clientRect)));
    // The model keeps child rectangles in the coordinates of the client area's own rectangle,
    // while Qt places them relative to the top widget. Adding this origin bridges the two: with a
    // client area at (100,80), a widget at (10,20) inside it is compared as (110,100).
    QPoint client(topInfo->clientRect.left, topInfo->clientRect.top);
    for (const auto& info : ui::windows()) {
        // IsChild also accepts deeper descendants, so controls inside a child window are checked
        // too; mapTo below sums the offsets of the parents between.
        if (!info.child() || !IsChild(top, info.hwnd)) continue;
        std::string name = info.className + " " + std::to_string(info.id);
        QWidget* w = widget(info.hwnd);
        if (!w) {
            out.push_back(name + ": no widget");
            continue;
        }
        QRect expected = rectOf(info.windowRect);
        QRect actual(w->mapTo(topWidget, QPoint(0, 0)) + client, w->size());
        // apply() cuts a combo box to its closed height, while the model's rectangle includes the
        // list. A widget 21 high for a model rectangle 100 high therefore passes, but the corner
        // and the width must still match exactly.
        bool combo = kindOf(info) == Kind::Combo;
        bool same = combo ? actual.topLeft() == expected.topLeft() && actual.width() == expected.width() &&
                                actual.height() <= expected.height()
                          : actual == expected;
        if (!same) out.push_back(name + ": widget " + describe(actual) + ", model " + describe(expected));
        // isVisibleTo takes hidden parents below the top widget into account, but not whether the
        // top widget itself is on the screen.
        if (w->isVisibleTo(topWidget) != info.shown)
            out.push_back(name + (info.shown ? ": hidden, but shown in the model" : ": visible, but hidden in the model"));
    }
    return out;
}

} // namespace platform::qt

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <QHeaderView>

namespace platform::qt {

namespace {

std::string quoted(const QString& s) { return "\"" + s.toStdString() + "\""; }

// Every tab inside the control, its label inside the tab, no two tabs on each other.
void tabProblems(QWidget* w, const std::string& name, std::vector<std::string>& out) {
    // The cast is unchecked: layoutProblems calls this only for windows of Kind::Tab.
    auto* tabs = static_cast<ModelTabs*>(w);
    QFontMetrics fm(w->font());
    const auto& rects = tabs->rects();
    // The loops below index the labels by the rectangles' positions, so differing counts must end
    // the check here.
    if (rects.size() != static_cast<size_t>(tabs->labels().size())) {
        out.push_back(name + ": " + std::to_string(tabs->labels().size()) + " tabs, " + std::to_string(rects.size()) +
                      " drawn");
        return;
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        const QString& label = tabs->labels()[static_cast<qsizetype>(i)];
        QRect r = tabs->drawnRect(static_cast<int>(i));
        if (!w->rect().contains(r)) out.push_back(name + ": tab " + quoted(label) + " is cut by the control's edge");
        // Four pixels are kept beside the label: one 40 pixels wide needs a tab of at least 44.
        if (fm.horizontalAdvance(label) + 4 > r.width() || fm.height() > r.height())
            out.push_back(name + ": tab " + quoted(label) + " is cut");
        // Starting at i + 1 reports a pair once and never compares a tab with itself. Tabs that
        // merely touch do not intersect.
        for (size_t j = i + 1; j < rects.size(); ++j)
            if (rects[i].intersects(rects[j]))
                out.push_back(name + ": tabs " + quoted(label) + " and " +
                              quoted(tabs->labels()[static_cast<qsizetype>(j)]) + " overlap");
    }
}

// The room a check box or radio button leaves its text, as the style draws it.
QRect buttonContents(QAbstractButton* b, QStyle::SubElement element) {
    // initFrom copies the widget's general state, such as its font metrics and direction, but not
    // the button's text, which is set separately.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.rect = b->rect();
    return b->style()->subElementRect(element, &opt, b);
}

// The kind decides the unchecked casts below, so it must be the one the widget was made for.
// Needing exactly the room there is counts as fitting.
void checkWidget(Kind kind, QWidget* w, const std::string& name, std::vector<std::string>& out) {
    QFontMetrics fm(w->font());
    auto tooNarrow = [&](const QString& text, int needed, int room) {
        if (needed > room)
            out.push_back(name + ": " + quoted(text) + " needs " + std::to_string(needed) + " pixels, has " +
                          std::to_string(room));
    };
    auto tooLow = [&](const QString& text, int needed, int room) {
        if (needed > room)
            out.push_back(name + ": " + quoted(text) + " needs " + std::to_string(needed) + " pixels of height, has " +
                          std::to_string(room));
    };
    switch (kind) {
    case Kind::Static: {
        auto* l = static_cast<QLabel*>(w);
        QString text = shownText(l);
        if (text.isEmpty()) return;
        QRect room = l->contentsRect();
        if (l->wordWrap()) {
            // The height of 100000 leaves the wrapped text free to grow, so its real height can be
            // compared with the label's. Wrapping breaks only between words: an 80 pixel word in a
            // 60 pixel label still gives a width of 80 and is reported.
            QRect wrapped = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
            tooNarrow(text, wrapped.width(), room.width());
            tooLow(text, wrapped.height(), room.height());
        } else {
            tooNarrow(text, fm.horizontalAdvance(text), room.width());
            tooLow(text, fm.height(), room.height());
        }
        break;
    }
    case Kind::Button: {
        auto* b = static_cast<QPushButton*>(w);
        QString text = shownText(b);
        if (text.isEmpty()) return;
        // The frame (two pixels) and a pixel of air at each side.
        tooNarrow(text, fm.horizontalAdvance(text) + 6, b->width());
        tooLow(text, fm.height() + 4, b->height());
        break;
    }
    case Kind::Check:
    case Kind::Radio: {
        auto* b = static_cast<QAbstractButton*>(w);
        QString text = shownText(b);
        if (text.isEmpty()) return;
        // The width is measured beside the indicator, but the height below against the whole
        // button.
        QRect room = buttonContents(b, kind == Kind::Check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents);
        tooNarrow(text, fm.horizontalAdvance(text), room.width());
        tooLow(text, fm.height(), b->height());
        break;
    }
    case Kind::Group: {
        auto* g = static_cast<QGroupBox*>(w);
        if (g->title().isEmpty()) return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.rect = g->rect();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.lineWidth = 1;
        opt.textAlignment = Qt::AlignLeft;
        QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The title stays off the frame's right corner by its indent at the left.
        int indent = label.left();
        // With the label starting at 9 and a title 60 pixels wide, the box must be at least 9 + 60
        // + 9 = 78 wide.
        tooNarrow(g->title(), indent + fm.horizontalAdvance(shownText(g)) + indent, g->width());
        break;
    }
    case Kind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        // In the other echo modes the screen does not show the text as it is stored, so its width
        // would say nothing.
        if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return;
        QMargins m = e->textMargins();
        // The frame and the edit's own margin of two pixels at each side.
        int frame = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        // For example, a 50 pixel text with a frame width of 2 and no text margins needs 50 + 4 +
        // 4 = 58 pixels.
        tooNarrow(e->text(), fm.horizontalAdvance(e->text()) + frame + 4 + m.left() + m.right(), e->width());
        break;
    }
    case Kind::List: {
        auto* t = static_cast<QTreeWidget*>(w);
        int total = 0;
        for (int i = 0; i < t->columnCount(); ++i) total += t->columnWidth(i);
        // The viewport excludes the frame and any vertical scroll bar, so a scroll bar that takes
        // up room can make columns too wide.
        if (total > t->viewport()->width())
            out.push_back(name + ": columns need " + std::to_string(total) + " pixels, the list shows " +
                          std::to_string(t->viewport()->width()));
        break;
    }
    // The remaining kinds get no fit check here; tabs have their own in tabProblems.
    default: break;
    }
}

} // namespace

// Covers only descendants the model shows. One without a widget is passed over here, as mismatches
// reports it.
std::vector<std::string> layoutProblems(HWND top) {
    flush();
    std::vector<std::string> out;
    for (const auto& info : ui::windows()) {
        if (!info.child() || !info.shown || !IsChild(top, info.hwnd)) continue;
        QWidget* w = widget(info.hwnd);
        if (!w) continue;
        std::string name = info.className + " " + std::to_string(info.id);
        Kind kind = kindOf(info);
        if (kind == Kind::Tab) tabProblems(w, name, out);
        else checkWidget(kind, w, name, out);
    }
    return out;
}

std::vector<std::string> overlapProblems(HWND dialog, const ui::DialogTemplate& t) {
    flush();
    std::vector<std::string> out;
    // The template's controls are the dialog's first children, in the template's order.
    std::vector<HWND> kids = ui::children(dialog);
    // Children and template entries are paired by index, so the shorter list sets the limit;
    // children beyond the template's controls are left out.
    size_t n = std::min(kids.size(), t.controls.size());
    auto drawn = [&](size_t i) {
        QWidget* w = widget(kids[i]);
        auto info = ui::windowInfo(kids[i]);
        // A window that is gone gives a null rectangle, which intersects nothing.
        if (!info) return QRect();
        if (w) return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        return rectOf(info->windowRect);
    };
    for (size_t i = 0; i < n; ++i) {
        const auto& a = t.controls[i];
        for (size_t j = i + 1; j < n; ++j) {
            const auto& b = t.controls[j];
            // The strict comparisons let edges touch: a control at x 10 with width 50 and one at x
            // 60 do not overlap. Pairs that overlap in the template's own units are skipped, as
            // are pairs with a hidden control, so what remains comes from the conversion to pixels
            // or later placement.
            bool unitsOverlap = a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
            if (unitsOverlap || !IsWindowVisible(kids[i]) || !IsWindowVisible(kids[j])) continue;
            if (drawn(i).intersects(drawn(j)))
                out.push_back("controls " + std::to_string(a.id) + " and " + std::to_string(b.id) +
                              " overlap on the screen, not in the template " + std::to_string(t.id));
        }
    }
    return out;
}

} // namespace platform::qt
