#include "input.h"

#include <windows.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>

#include <optional>

namespace platform::qt {

namespace {

// Types `text` into an edit: one WM_CHAR each, at the model's caret, or first at Qt's when the person
// moved it there (the model's caret follows every character typed, Qt's only once the model is shown).
void typeAt(HWND edit, const std::optional<std::pair<int, int>>& selection, const QString& text) {
    auto info = ui::windowInfo(edit);
    if (!info) return;
    // A person clicks into the field first, which gives it the focus.
    if (!info->focused && !ui::input::click(edit)) return;
    if (selection) PostMessageA(edit, EM_SETSEL, static_cast<WPARAM>(selection->first), selection->second);
    for (QChar c : text) {
        char ch = c.toLatin1();
        if (ch != 0) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 0);
    }
    afterInput(edit);
}

// Translates an editing key; false when Qt may handle it (caret movement, selection, copy).
bool editKey(HWND hwnd, QKeyEvent* e, std::optional<std::pair<int, int>> selection, int caret) {
    if (e->matches(QKeySequence::Paste)) {
        typeAt(hwnd, selection, QApplication::clipboard()->text());
        return true;
    }
    if (e->key() == Qt::Key_Backspace) {
        typeAt(hwnd, selection, QString(QChar(VK_BACK)));
        return true;
    }
    if (e->key() == Qt::Key_Delete) {
        if (!selection || selection->first == selection->second) selection = std::pair{caret, caret + 1};
        typeAt(hwnd, selection, QString(QChar(VK_BACK)));
        return true;
    }
    QString text = e->text();
    if (!text.isEmpty() && text[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeAt(hwnd, selection, text);
        return true;
    }
    return false;
}

// The enabled, shown window a disabled one waits for (its modal box, the last it opened: a popup of
// its own may be older), or null.
HWND ownedBox(HWND owner) {
    HWND box = nullptr;
    for (const auto& w : ui::windows())
        if (!w.child() && w.parent == owner && w.shown && w.enabled) box = w.hwnd;
    return box;
}

// A person's input to a window the model disables (the owner of a modal box) is refused; a click
// there brings the box it waits for to the front, as on the platform.
bool refused(QObject* obj, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    if (!obj->isWidgetType()) return false;
    auto* top = dynamic_cast<TopWindow*>(static_cast<QWidget*>(obj)->window());
    if (!top || IsWindowEnabled(top->hwnd())) return false;
    if (e->type() == QEvent::MouseButtonPress)
        if (QWidget* box = backendInstance().widget(ownedBox(top->hwnd()))) {
            if (box->isMinimized()) box->showNormal(); // a minimised box comes back
            box->raise();
            box->activateWindow();
        }
    return true;
}

bool letterOrDigit(int key) {
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

// Controls that take characters on the platform (WM_GETDLGCODE with DLGC_WANTCHARS): a plain letter
// there is theirs, not a mnemonic.
bool takesCharacters(QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractItemView*>(w))
            return true;
    return false;
}

class KeyFilter final : public QObject {
protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (refused(obj, e)) return true;
        if (!obj->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(obj);
        if (e->type() == QEvent::ShortcutOverride) {
            // Qt would take Alt+letter as its own shortcut for a text's "&x" (a button clicked behind
            // the dialog manager's back); it comes as a key press instead, for the dialog manager.
            auto* k = static_cast<QKeyEvent*>(e);
            bool mnemonic = (k->modifiers() & Qt::AltModifier) && !(k->modifiers() & Qt::ControlModifier) &&
                            letterOrDigit(k->key());
            if (!mnemonic || !dynamic_cast<TopWindow*>(widget->window())) return false;
            e->accept();
            return true;
        }
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        UINT vk = 0;
        bool shift = (k->modifiers() & Qt::ShiftModifier) != 0;
        bool control = (k->modifiers() & Qt::ControlModifier) != 0;
        bool alt = (k->modifiers() & Qt::AltModifier) != 0;
        // Keys a control of the model takes itself: a tab row its arrows, Home and End; an edit
        // Up and Down (for the up-down control that asks for its buddy's arrow keys).
        bool tabRow = dynamic_cast<ModelTabs*>(widget) != nullptr;
        bool edit = dynamic_cast<ModelEdit*>(widget) != nullptr;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: vk = VK_RETURN; break;
        case Qt::Key_Escape: vk = VK_ESCAPE; break;
        case Qt::Key_Tab: vk = VK_TAB; break;
        case Qt::Key_Backtab:
            vk = VK_TAB;
            shift = true;
            break;
        case Qt::Key_PageDown:
            vk = control ? VK_NEXT : 0;
            break;
        case Qt::Key_PageUp:
            vk = control ? VK_PRIOR : 0;
            break;
        case Qt::Key_Left:
            vk = tabRow ? VK_LEFT : 0;
            break;
        case Qt::Key_Right:
            vk = tabRow ? VK_RIGHT : 0;
            break;
        case Qt::Key_Home:
            vk = tabRow ? VK_HOME : 0;
            break;
        case Qt::Key_End:
            vk = tabRow ? VK_END : 0;
            break;
        case Qt::Key_Up:
            vk = tabRow || edit ? VK_UP : 0;
            break;
        case Qt::Key_Down:
            vk = tabRow || edit ? VK_DOWN : 0;
            break;
        default:
            // Alt+letter anywhere, the plain letter where the control takes no characters: the
            // dialog manager looks for the mnemonic.
            if (letterOrDigit(k->key()) && !control && (alt || !takesCharacters(widget)))
                vk = static_cast<UINT>(k->key());
            break;
        }
        if (vk == 0) return false;
        // Only keys of the model's windows; an open combo box list keeps its own Enter and Escape.
        auto* top = dynamic_cast<TopWindow*>(widget->window());
        if (!top) return false;
        bool letter = letterOrDigit(static_cast<int>(vk));
        ui::input::key(top->hwnd(), vk, shift && (vk == VK_TAB || letter), control, alt && letter);
        afterInput(top->hwnd());
        return true;
    }
};

} // namespace

void afterInput(HWND hwnd) { backendInstance().windowChanged(hwnd, ui::Change::State); }

void installKeyFilter() { qApp->installEventFilter(new KeyFilter); }

TopWindow::TopWindow(HWND hwnd) : QWidget(nullptr), hwnd_(hwnd) {}

void TopWindow::closeEvent(QCloseEvent* e) {
    // The window layer decides: the close box is WM_SYSCOMMAND SC_CLOSE, as for any window.
    e->ignore();
    if (!backendInstance().applying()) ui::input::close(hwnd_);
}

void TopWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || backendInstance().applying()) return;
    auto info = ui::windowInfo(hwnd_);
    if (!info) return;
    if (isMinimized() && !info->iconic) {
        ui::input::minimize(hwnd_);
        afterInput(hwnd_);
    } else if (!isMinimized() && info->iconic) {
        // Brought back by the window manager: the model restores it too, or the next refresh
        // would minimise it again (a modal box left minimised would leave its owner disabled).
        ui::input::restore(hwnd_);
        afterInput(hwnd_);
    }
}

ModelEdit::ModelEdit(HWND hwnd, QWidget* parent) : QLineEdit(parent), hwnd_(hwnd) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    auto moved = [this] { moved_ = moved_ || !backendInstance().applying(); };
    connect(this, &QLineEdit::cursorPositionChanged, moved);
    connect(this, &QLineEdit::selectionChanged, moved);
}

void ModelEdit::keyPressEvent(QKeyEvent* e) {
    std::optional<std::pair<int, int>> selection;
    if (moved_) {
        int start = hasSelectedText() ? selectionStart() : cursorPosition();
        int end = hasSelectedText() ? selectionEnd() : cursorPosition();
        selection = std::pair{start, end};
    }
    if (editKey(hwnd_, e, selection, cursorPosition())) moved_ = false;
    else QLineEdit::keyPressEvent(e);
}

void ModelEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    ui::input::click(hwnd_);
}

ModelTextBox::ModelTextBox(HWND hwnd, QWidget* parent) : QPlainTextEdit(parent), hwnd_(hwnd) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    connect(this, &QPlainTextEdit::cursorPositionChanged, [this] { moved_ = moved_ || !backendInstance().applying(); });
}

void ModelTextBox::keyPressEvent(QKeyEvent* e) {
    QTextCursor c = textCursor();
    std::optional<std::pair<int, int>> selection;
    if (moved_) selection = std::pair{c.selectionStart(), c.selectionEnd()};
    if (editKey(hwnd_, e, selection, c.position())) moved_ = false;
    else QPlainTextEdit::keyPressEvent(e);
}

} // namespace platform::qt
