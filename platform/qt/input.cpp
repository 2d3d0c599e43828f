#include "input.h"

#include <windows.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>

namespace platform::qt {

namespace {

// Types `text` into an edit at the caret Qt shows: select what Qt selects, then one WM_CHAR each.
void typeAt(HWND edit, int selStart, int selEnd, const QString& text) {
    if (!ui::input::type(edit, "", false)) return; // not usable; otherwise the click that focuses it
    PostMessageA(edit, EM_SETSEL, static_cast<WPARAM>(selStart), selEnd);
    for (QChar c : text) {
        char ch = c.toLatin1();
        if (ch != 0) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 0);
    }
    afterInput(edit);
}

// Translates an editing key; false when Qt may handle it (caret movement, selection, copy).
bool editKey(HWND hwnd, QKeyEvent* e, int start, int end, int caret) {
    if (e->matches(QKeySequence::Paste)) {
        typeAt(hwnd, start, end, QApplication::clipboard()->text());
        return true;
    }
    if (e->key() == Qt::Key_Backspace) {
        typeAt(hwnd, start, end, QString(QChar(VK_BACK)));
        return true;
    }
    if (e->key() == Qt::Key_Delete) {
        if (start == end) end = caret + 1;
        typeAt(hwnd, start, end, QString(QChar(VK_BACK)));
        return true;
    }
    QString text = e->text();
    if (!text.isEmpty() && text[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typeAt(hwnd, start, end, text);
        return true;
    }
    return false;
}

class KeyFilter final : public QObject {
protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !obj->isWidgetType()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        UINT vk = 0;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: vk = VK_RETURN; break;
        case Qt::Key_Escape: vk = VK_ESCAPE; break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: vk = VK_TAB; break;
        default: return false;
        }
        HWND top = hwndOf(static_cast<QWidget*>(obj)->window());
        if (!top) return false;
        ui::input::key(top, vk);
        afterInput(top);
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
    if (info && isMinimized() && !info->iconic) {
        ui::input::minimize(hwnd_);
        afterInput(hwnd_);
    }
}

ModelEdit::ModelEdit(HWND hwnd, QWidget* parent) : QLineEdit(parent), hwnd_(hwnd) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void ModelEdit::keyPressEvent(QKeyEvent* e) {
    int start = hasSelectedText() ? selectionStart() : cursorPosition();
    int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (!editKey(hwnd_, e, start, end, cursorPosition())) QLineEdit::keyPressEvent(e);
}

void ModelEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    ui::input::click(hwnd_);
}

ModelTextBox::ModelTextBox(HWND hwnd, QWidget* parent) : QPlainTextEdit(parent), hwnd_(hwnd) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void ModelTextBox::keyPressEvent(QKeyEvent* e) {
    QTextCursor c = textCursor();
    int start = c.selectionStart(), end = c.selectionEnd();
    if (!editKey(hwnd_, e, start, end, c.position())) QPlainTextEdit::keyPressEvent(e);
}

} // namespace platform::qt
