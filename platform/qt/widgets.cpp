// One widget kind per class of the window layer, and the copying of a window's state into it.
#include "input.h"

#include <windows.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace platform::qt {

namespace {

// These and the three etched kinds are whole values of the SS_TYPEMASK field and are compared with
// ==. They are no flags: 0x11 and 0x12 both contain the bit 0x10.
constexpr DWORD kStaticLeftNoWrap = 0x0C;
constexpr DWORD kStaticEtchedHorz = 0x10, kStaticEtchedVert = 0x11, kStaticEtchedFrame = 0x12;
// From here on each constant is a single style bit, tested with &.
constexpr DWORD kStaticCenterImage = 0x200, kStaticSunken = 0x1000;
constexpr DWORD kEditPassword = 0x0020;
constexpr DWORD kUpDownHorizontal = 0x0040;
constexpr DWORD kListNoHeader = 0x4000;

std::string upper(std::string s) {
    // std::toupper is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each byte becomes the character of the same code, so byte 0xB0 is the degree sign. The length is
// passed along, so a zero byte does not end the text.
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Edits use "\r\n" between lines.
QString editText(const std::string& s) {
    // The text box hands its text back with "\n" alone. Without the replacement the comparison in
    // applyContent would never match a text of several lines, and each update would set it anew.
    QString t = latin1(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// Shared by push buttons, check boxes and radio buttons: a click goes to the model first, then
// afterInput follows. While the backend copies state into widgets, clicks are dropped, so the
// model's own changes do not come back as input.
void connectClick(QAbstractButton* b, HWND hwnd) {
    QObject::connect(b, &QAbstractButton::clicked, [hwnd] {
        if (backendInstance().applying()) return;
        ui::input::click(hwnd);
        afterInput(hwnd);
    });
}

// Builds the control from a bare box with two arrow buttons. They keep no position of their own:
// each click passes a step to the model.
QWidget* makeUpDown(HWND hwnd, QWidget* parent, bool horizontal) {
    auto* box = new QWidget(parent);
    box->setProperty("sysmonUpDown", true); // a spin box for assistive technology
    // The two layouts are different types, so one branch is cast to their common base for the
    // conditional to compile.
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto arrow = [&](Qt::ArrowType type, int delta) {
        auto* b = new QToolButton(box);
        b->setArrowType(type);
        // Holding an arrow down repeats its click, and so the step.
        b->setAutoRepeat(true);
        // A click must not take the keyboard focus away from the field beside the arrows.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // No applying() check is needed, as applyContent does nothing for this kind and so cannot
        // set off a click.
        QObject::connect(b, &QToolButton::clicked, [hwnd, delta] {
            ui::input::spin(hwnd, delta);
            afterInput(hwnd);
        });
        layout->addWidget(b);
    };
    // Widgets are laid out in the order they are added, left to right or top to bottom. Right and
    // up count upwards, so the +1 arrow comes second in a row and first in a column.
    if (horizontal) {
        arrow(Qt::LeftArrow, -1);
        arrow(Qt::RightArrow, +1);
    } else {
        arrow(Qt::UpArrow, +1);
        arrow(Qt::DownArrow, -1);
    }
    return box;
}

// Like the other apply code, it calls a setter only where the widget differs from the model, so
// that an update without changes causes no new layout or painting.
void applyStatic(QLabel* l, const ui::WindowInfo& info) {
    DWORD type = info.style & SS_TYPEMASK;
    Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    // A framed field (a value in its box) holds its one line in the middle, level with the label
    // beside it; other statics start at the top.
    bool framed = (info.style & (WS_BORDER | kStaticSunken)) != 0;
    // The horizontal and vertical parts are found separately and then joined: SS_RIGHT with
    // WS_BORDER gives AlignRight with AlignVCenter, SS_RIGHT alone AlignRight with AlignTop.
    Qt::Alignment v = (info.style & kStaticCenterImage) || framed ? Qt::AlignVCenter : Qt::AlignTop;
    if (l->alignment() != (h | v)) l->setAlignment(h | v);
    if (l->wordWrap() != (type != kStaticLeftNoWrap)) l->setWordWrap(type != kStaticLeftNoWrap);
    // WS_BORDER is a thin plain line, SS_SUNKEN a sunken edge.
    int frame = (info.style & kStaticSunken) ? (QFrame::Panel | QFrame::Sunken)
                : (info.style & WS_BORDER)   ? (QFrame::Box | QFrame::Plain)
                                             : QFrame::NoFrame;
    if (l->frameStyle() != frame) {
        l->setFrameStyle(frame);
        l->setLineWidth(1);
    }
    // Qt draws a label's "&x" as the platform does (x underlined, "&&" one "&") only for a label with
    // a buddy; the label is its own, and the keys stay the dialog manager's (see the input filter).
    bool prefix = !(info.style & SS_NOPREFIX) && info.text.find('&') != std::string::npos;
    // "Voltage:" has no '&' and gets no buddy. With SS_NOPREFIX there is none either, so "A & B"
    // is drawn as written. shownText reads the buddy to tell the two cases apart.
    if ((l->buddy() != nullptr) != prefix) l->setBuddy(prefix ? l : nullptr);
    QString text = latin1(info.text);
    if (l->text() != text) l->setText(text);
}

// Brings columns, rows and selection in line with the model, in this order, as the cells need
// their columns and the selection needs its row.
void applyList(QTreeWidget* t, const ui::WindowInfo& info) {
    if (t->isHeaderHidden() != ((info.style & kListNoHeader) != 0)) t->setHeaderHidden((info.style & kListNoHeader) != 0);
    // A list without columns still gets one, so that the first cell of each row has a place.
    int columns = std::max<int>(1, static_cast<int>(info.columns.size()));
    if (t->columnCount() != columns) t->setColumnCount(columns);
    QStringList labels;
    for (const auto& c : info.columns) labels << latin1(c.text);
    for (int i = 0; i < static_cast<int>(info.columns.size()); ++i) {
        // One call sets all the labels, so after the first difference the remaining columns
        // already match.
        if (!t->headerItem() || t->headerItem()->text(i) != labels[i]) t->setHeaderLabels(labels);
        if (t->columnWidth(i) != info.columns[static_cast<size_t>(i)].width)
            t->setColumnWidth(i, info.columns[static_cast<size_t>(i)].width);
    }
    while (t->topLevelItemCount() > static_cast<int>(info.rows.size())) delete t->takeTopLevelItem(t->topLevelItemCount() - 1);
    // Rows are matched by position, not identity. If the first of three is deleted in the model,
    // the loop above drops the last item and this one rewrites the other two with the texts that
    // moved up.
    for (size_t r = 0; r < info.rows.size(); ++r) {
        QTreeWidgetItem* item = t->topLevelItem(static_cast<int>(r));
        // Constructing an item with the tree as parent appends it, so new rows arrive in order.
        if (!item) item = new QTreeWidgetItem(t);
        for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
            // A row may have fewer cells than there are columns; the rest are emptied, or they
            // would keep the text of an earlier row.
            QString cell = c < info.rows[r].size() ? latin1(info.rows[r][c]) : QString();
            if (item->text(static_cast<int>(c)) != cell) item->setText(static_cast<int>(c), cell);
        }
    }
    // A negative selection means no row. topLevelItem also gives null for an index past the end.
    QTreeWidgetItem* selected = info.selection >= 0 ? t->topLevelItem(info.selection) : nullptr;
    if (t->currentItem() != selected) t->setCurrentItem(selected);
    // Qt keeps the current item and the selection apart, so having no current item does not by
    // itself unmark a row.
    if (!selected) t->clearSelection();
}

} // namespace

// Gives the text as a person sees it, without mnemonic marks. A label without a buddy draws '&'
// literally, so its text is returned unchanged; widgets of other types give an empty string.
QString shownText(QWidget* w) {
    auto plain = [](const QString& s) { return latin1(ui::withoutMnemonic(s.toLatin1().toStdString())); };
    if (auto* l = qobject_cast<QLabel*>(w)) return l->buddy() ? plain(l->text()) : l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return plain(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return plain(g->title());
    return {};
}

// Chooses the widget kind from class and style. Being top-level is decided first, whatever the
// class; class names are compared in upper case, so "SysListView32" and "SYSLISTVIEW32" are the
// same.
Kind kindOf(const ui::WindowInfo& info) {
    if (!info.child()) return Kind::TopLevel;
    std::string cls = upper(info.className);
    if (cls == "BUTTON") {
        // The type is a number in the low bits, not a set of flags. Plain and default push buttons
        // both reach the default case; applyContent tells them apart.
        switch (info.style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return Kind::Check;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return Kind::Radio;
        case BS_GROUPBOX: return Kind::Group;
        default: return Kind::Button;
        }
    }
    if (cls == "STATIC") {
        DWORD type = info.style & SS_TYPEMASK;
        if (type == SS_ICON) return Kind::Icon;
        // Types 4 to 9 are the filled rectangles and simple frames, 0x10 to 0x12 the etched ones.
        // Text types such as kStaticLeftNoWrap (0x0C) lie between the two ranges and stay Static.
        if ((type >= 4 && type <= 9) || (type >= kStaticEtchedHorz && type <= kStaticEtchedFrame)) return Kind::Frame;
        return Kind::Static;
    }
    if (cls == "EDIT") return (info.style & ES_MULTILINE) ? Kind::MultiEdit : Kind::Edit;
    if (cls == "COMBOBOX") return Kind::Combo;
    if (cls == "SYSLISTVIEW32") return Kind::List;
    if (cls == "MSCTLS_UPDOWN32") return Kind::UpDown;
    if (cls == "SYSTABCONTROL32") return Kind::Tab;
    // An unknown class gets a plain widget, which applyContent leaves alone.
    return Kind::Window;
}

// The type created for a kind must fit the static_cast for that kind in applyContent: a change
// here needs the same change there. Signals are connected here once, for the widget's whole life.
QWidget* makeWidget(Kind kind, HWND hwnd, QWidget* parent) {
    switch (kind) {
    case Kind::TopLevel: return new TopWindow(hwnd);
    case Kind::Button: {
        auto* b = new ModelButton(parent);
        // An auto-default button in a Qt dialog becomes the default as soon as it has the focus.
        // Here isDefault() has to mean the model's BS_DEFPUSHBUTTON and nothing else.
        b->setAutoDefault(false);
        connectClick(b, hwnd);
        return b;
    }
    case Kind::Check: {
        auto* b = new ModelCheck(parent);
        connectClick(b, hwnd);
        return b;
    }
    case Kind::Radio: {
        auto* b = new ModelRadio(parent);
        // Qt would otherwise treat all radio buttons of one parent as a single group, uncheck the
        // others by itself and refuse to uncheck the last. Which ones are checked is the model's
        // decision.
        b->setAutoExclusive(false);
        connectClick(b, hwnd);
        return b;
    }
    case Kind::Group: return new QGroupBox(parent);
    case Kind::Static:
    case Kind::Icon: return new QLabel(parent);
    case Kind::Frame: return new QFrame(parent);
    case Kind::Edit: return new ModelEdit(hwnd, parent);
    case Kind::MultiEdit: return new ModelTextBox(hwnd, parent);
    case Kind::Combo: {
        auto* c = new QComboBox(parent);
        // activated is sent for a person's choice only, unlike currentIndexChanged, which
        // setCurrentIndex in applyContent would set off too.
        QObject::connect(c, &QComboBox::activated, [hwnd](int index) {
            if (backendInstance().applying()) return;
            ui::input::choose(hwnd, index);
            afterInput(hwnd);
        });
        return c;
    }
    case Kind::List: {
        auto* t = new QTreeWidget(parent);
        t->setRootIsDecorated(false);
        t->setUniformRowHeights(true);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        // A stretched last column would be wider than the model says, and applyList would try to
        // correct its width at each update.
        t->header()->setStretchLastSection(false);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // A row a person picks is chosen in the model, as automation chooses it.
        QObject::connect(t, &QTreeWidget::currentItemChanged, [hwnd, t](QTreeWidgetItem* item) {
            // This signal also comes when applyList changes the current item or deletes rows, so
            // without the applying() check an update would be sent back as a choice. A null item
            // means that no row is current any more.
            if (backendInstance().applying() || !item) return;
            ui::input::choose(hwnd, t->indexOfTopLevelItem(item));
            afterInput(hwnd);
        });
        return t;
    }
    case Kind::UpDown: {
        auto info = ui::windowInfo(hwnd);
        // If the window has no info, the arrows are stacked vertically.
        return makeUpDown(hwnd, parent, info && (info->style & kUpDownHorizontal));
    }
    case Kind::Tab: return new ModelTabs(hwnd, parent);
    case Kind::Window: break;
    }
    return new QWidget(parent);
}

// Copies the model's state into a widget that makeWidget created for the same kind; the casts are
// unchecked. Comparing first matters beyond speed, as several Qt setters reset the cursor,
// selection or undo history even when the value is the same.
void applyContent(Kind kind, QWidget* w, const ui::WindowInfo& info) {
    switch (kind) {
    case Kind::TopLevel:
    case Kind::Window: break;
    case Kind::Button: {
        auto* b = static_cast<QPushButton*>(w);
        if (b->text() != latin1(info.text)) b->setText(latin1(info.text));
        // The default mark is part of the button type, so the whole field is compared rather than
        // one bit.
        if (b->isDefault() != ((info.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON))
            b->setDefault((info.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        break;
    }
    case Kind::Check: {
        auto* b = static_cast<QCheckBox*>(w);
        if (b->text() != latin1(info.text)) b->setText(latin1(info.text));
        DWORD type = info.style & BS_TYPEMASK;
        if (b->isTristate() != (type == BS_3STATE || type == BS_AUTO3STATE))
            b->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        Qt::CheckState check = info.checked == BST_CHECKED         ? Qt::Checked
                               : info.checked == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                   : Qt::Unchecked;
        if (b->checkState() != check) b->setCheckState(check);
        break;
    }
    case Kind::Radio: {
        auto* b = static_cast<QRadioButton*>(w);
        if (b->text() != latin1(info.text)) b->setText(latin1(info.text));
        if (b->isChecked() != (info.checked == BST_CHECKED)) b->setChecked(info.checked == BST_CHECKED);
        break;
    }
    case Kind::Group:
        if (static_cast<QGroupBox*>(w)->title() != latin1(info.text)) static_cast<QGroupBox*>(w)->setTitle(latin1(info.text));
        break;
    case Kind::Static: applyStatic(static_cast<QLabel*>(w), info); break;
    case Kind::Icon: {
        auto* l = static_cast<QLabel*>(w);
        if (l->alignment() != (Qt::AlignLeft | Qt::AlignTop)) l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The same icon is not drawn again.
        auto shown = l->property("icon").toULongLong();
        // The handle is kept as a number in a property of the label. A label never given an icon
        // reads 0, the same as a null handle.
        auto handle = static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(info.icon));
        // Draws again if the handle changed or if having a pixmap disagrees with having an icon.
        // With the same handle and a pixmap present, both parts are false and nothing is done.
        if (shown != handle || l->pixmap().isNull() != !info.icon) {
            int size = backendInstance().metrics().iconSize;
            l->setPixmap(info.icon ? iconOf(info.icon).pixmap(size, size) : QPixmap());
            l->setProperty("icon", handle);
        }
        break;
    }
    case Kind::Frame: {
        auto* f = static_cast<QFrame*>(w);
        DWORD type = info.style & SS_TYPEMASK;
        // Only the two etched lines have a shape of their own; all the other frame types become a
        // sunken box.
        int style = type == kStaticEtchedHorz   ? (QFrame::HLine | QFrame::Sunken)
                    : type == kStaticEtchedVert ? (QFrame::VLine | QFrame::Sunken)
                                                : (QFrame::Box | QFrame::Sunken);
        if (f->frameStyle() != style) f->setFrameStyle(style);
        break;
    }
    case Kind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        QString text = latin1(info.text);
        // setText moves the cursor to the end and clears the undo history. Skipping it for an
        // equal text lets a person go on typing in the middle of the line.
        if (e->text() != text) e->setText(text);
        bool readOnly = (info.style & ES_READONLY) != 0;
        if (e->isReadOnly() != readOnly) e->setReadOnly(readOnly);
        auto echo = (info.style & kEditPassword) ? QLineEdit::Password : QLineEdit::Normal;
        if (e->echoMode() != echo) e->setEchoMode(echo);
        bool frame = (info.style & WS_BORDER) || (info.exStyle & WS_EX_CLIENTEDGE);
        if (e->hasFrame() != frame) e->setFrame(frame);
        // The low two bits hold the alignment: 0 left, 1 centre, 2 right.
        DWORD align = info.style & 3;
        Qt::Alignment a = align == ES_CENTER  ? Qt::AlignCenter
                          : align == ES_RIGHT ? (Qt::AlignRight | Qt::AlignVCenter)
                                              : (Qt::AlignLeft | Qt::AlignVCenter);
        if (e->alignment() != a) e->setAlignment(a);
        break;
    }
    case Kind::MultiEdit: {
        auto* e = static_cast<QPlainTextEdit*>(w);
        QString text = editText(info.text);
        if (e->toPlainText() != text) e->setPlainText(text);
        if (e->isReadOnly() != ((info.style & ES_READONLY) != 0)) e->setReadOnly((info.style & ES_READONLY) != 0);
        break;
    }
    case Kind::Combo: {
        auto* c = static_cast<QComboBox*>(w);
        bool same = c->count() == static_cast<int>(info.items.size());
        // The loop stops at the first entry that differs, and does not start if the counts already
        // do.
        for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == latin1(info.items[static_cast<size_t>(i)]);
        if (!same) {
            c->clear();
            for (const auto& item : info.items) c->addItem(latin1(item));
        }
        // This must follow the refill: adding to an empty combo box makes its first entry current,
        // whatever the model has selected. A selection of -1 leaves no entry current.
        if (c->currentIndex() != info.selection) c->setCurrentIndex(info.selection);
        break;
    }
    case Kind::List: applyList(static_cast<QTreeWidget*>(w), info); break;
    case Kind::UpDown: break; // the position shows in the buddy, which the model updates
    case Kind::Tab: {
        QStringList labels;
        for (const auto& item : info.items) labels << latin1(item);
        std::vector<QRect> rects;
        // A RECT's right and bottom lie just outside it, so the differences are the size: left 2
        // and right 62 make a width of 60.
        for (const RECT& r : info.itemRects) rects.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
        static_cast<ModelTabs*>(w)->setTabs(labels, rects, info.selection);
        break;
    }
    }
}

// As the platform's dialog manager shows it: the focused push button is the default one for the
// moment; otherwise the window's default button (BS_DEFPUSHBUTTON) has the frame.
bool ModelButton::framed() const {
    // The window's focus, active or not: an inactive box keeps its frame.
    QWidget* focus = window()->focusWidget();
    if (focus == this) return true;
    // With the focus in an edit, or nowhere, the cast gives null and the default button keeps its
    // frame. With the focus on another push button, that one has it instead.
    return isDefault() && !dynamic_cast<QPushButton*>(focus);
}

// Removes the style's own marks for default buttons, as paintEvent draws the frame itself. A
// framed button is drawn one pixel smaller on each side to make room: 80 by 30 becomes 78 by 28.
void ModelButton::initStyleOption(QStyleOptionButton* option) const {
    QPushButton::initStyleOption(option);
    option->features &= ~(QStyleOptionButton::DefaultButton | QStyleOptionButton::AutoDefaultButton);
    if (framed()) option->rect = rect().adjusted(1, 1, -1, -1);
}

void ModelButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    if (!framed()) return;
    QPainter p(this);
    p.setPen(Qt::black); // the platform's window frame colour
    // A one-pixel outline covers one column and row more than its rectangle. For 80 by 30 the
    // rectangle is 79 by 29, so the line ends on the last pixels, column 79 and row 29.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ModelButton::focusInEvent(QFocusEvent* e) {
    QPushButton::focusInEvent(e);
    // framed() depends on the focus of the whole window, so a button that got no focus event
    // itself, such as the default one, may have to change as well.
    for (auto* b : window()->findChildren<ModelButton*>())
        b->update(); // the frame moves
}

void ModelButton::focusOutEvent(QFocusEvent* e) {
    QPushButton::focusOutEvent(e);
    // Also needed when the focus goes to something other than a button, where no focusInEvent of
    // this class would follow and the default button has to get its frame back.
    for (auto* b : window()->findChildren<ModelButton*>())
        b->update();
}

ModelTabs::ModelTabs(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) { setFocusPolicy(Qt::TabFocus); }

void ModelTabs::setTabs(const QStringList& labels, const std::vector<QRect>& rects, int selection) {
    // The model's state arrives at every update, so an unchanged one must not cause a repaint.
    if (labels == labels_ && rects == rects_ && selection == selection_) return;
    labels_ = labels;
    rects_ = rects;
    selection_ = selection;
    update();
}

// The selected tab grows by two pixels to the left, top and right and by one below; the others
// give up their last row. A tab at 2,2 of 60 by 18 is drawn at 0,0 as 64 by 21 if selected,
// otherwise at 2,2 as 60 by 17.
QRect ModelTabs::drawnRect(int index) const {
    QRect r = rects_[static_cast<size_t>(index)];
    return index == selection_ ? r.adjusted(-2, -2, 2, 1) : r.adjusted(0, 0, 0, -1);
}

void ModelTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int bottom = 0;
    // QRect's bottom() is the last row inside, so + 1 gives the first row below the tabs.
    for (const QRect& r : rects_) bottom = std::max(bottom, r.bottom() + 1);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts on the tabs' last row: with bottom 20 and a height of 100 it begins at 19
    // and is 81 high. The selected tab reaches down to row 20 and so covers the frame's top line,
    // while the others end at row 18 above it.
    frame.rect = QRect(0, bottom - 1, width(), height() - bottom + 1);
    frame.shape = QTabBar::RoundedNorth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
    // Labels and rectangles come as two lists; the shorter one sets the count, so neither is
    // indexed past its end.
    int count = static_cast<int>(std::min<size_t>(rects_.size(), static_cast<size_t>(labels_.size())));
    auto drawTab = [&](int i) {
        QStyleOptionTab opt;
        opt.initFrom(this);
        opt.shape = QTabBar::RoundedNorth;
        opt.rect = drawnRect(i);
        opt.text = labels_[i];
        opt.row = 0;
        opt.position = count == 1 ? QStyleOptionTab::OnlyOneTab : QStyleOptionTab::Middle;
        // initFrom marks every tab as focused when the widget has the focus; the mark is taken off
        // here and given back to the selected tab alone.
        opt.state &= ~QStyle::State_HasFocus;
        if (i == selection_) {
            opt.state |= QStyle::State_Selected;
            if (hasFocus()) opt.state |= QStyle::State_HasFocus;
        }
        style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);
        // The label centred in the model's tab, which was made wide enough for it.
        QRect label = opt.rect.adjusted(0, i == selection_ ? 1 : 2, 0, 0);
        style()->drawItemText(&p, label, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), opt.text,
                              QPalette::WindowText);
        if (i == selection_ && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = p.fontMetrics().boundingRect(label, Qt::AlignCenter, opt.text).adjusted(-2, -1, 2, 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    };
    // The selected tab last: it overlaps its neighbours and the frame below it.
    for (int i = 0; i < count; ++i)
        if (i != selection_) drawTab(i);
    // With no selection, -1, or one past the end, no tab is drawn as selected.
    if (selection_ >= 0 && selection_ < count) drawTab(selection_);
}

void ModelTabs::mousePressEvent(QMouseEvent* e) {
    for (int i = 0; i < static_cast<int>(rects_.size()); ++i) {
        // The test uses the drawn rectangle, so the enlarged edge of the selected tab counts as
        // part of it.
        if (!drawnRect(i).contains(e->position().toPoint())) continue;
        // The selection is not changed here. The model is asked, and only a true answer leads to
        // afterInput; the new tab then shows when setTabs brings the model's selection. A page
        // that refuses to be left thus keeps its tab, and a press on the selected tab does
        // nothing.
        if (i != selection_ && ui::input::choose(hwnd_, i)) afterInput(hwnd_);
        return;
    }
}

} // namespace platform::qt
