// The widgets that take a person's input and hand it to the window layer as the same messages that
// automation and tests produce; their own state always comes back from the model.
#pragma once

#include "backend.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>

namespace platform::qt {

// After a person's input the widget is brought back to the model's state, whatever Qt did to it.
void afterInput(HWND hwnd);
// Keys that belong to the dialog manager (Enter, Escape, Tab) go to the window layer as key presses.
void installKeyFilter();
// Names, roles and descriptions for assistive technology (see access.cpp).
void installAccessibility();
void applyAccessibility(Kind kind, QWidget* w, const ui::WindowInfo& info);

class TopWindow final : public QWidget {
public:
    explicit TopWindow(HWND hwnd);
    HWND hwnd() const { return hwnd_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    HWND hwnd_;
};

// A push button with the platform's dark default frame: on the focused push button, else on the
// window's default one (Qt draws a default indicator only in its own dialogs).
class ModelButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The bevel inside the frame; the style's own default indicator is left out.
    void initStyleOption(QStyleOptionButton* option) const override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool framed() const;
};

// Check boxes and radio buttons whose check state only the model changes.
class ModelCheck final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {}
};

class ModelRadio final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override {}
};

// An edit whose text only the model changes: typed characters become WM_CHAR at Qt's caret.
class ModelEdit final : public QLineEdit {
public:
    ModelEdit(HWND hwnd, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    HWND hwnd_;
    bool moved_ = false; // the person moved Qt's caret since the last character
};

class ModelTextBox final : public QPlainTextEdit {
public:
    ModelTextBox(HWND hwnd, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    HWND hwnd_;
    bool moved_ = false;
};

// A tab control drawn as the model lays it out: every tab at its rectangle, in as many rows as the
// model gives, the selected tab's row next to the display area; a click chooses the tab under it.
class ModelTabs final : public QWidget {
public:
    ModelTabs(HWND hwnd, QWidget* parent);
    void setTabs(const QStringList& labels, const std::vector<QRect>& rects, int selection);
    const QStringList& labels() const { return labels_; }
    const std::vector<QRect>& rects() const { return rects_; }
    int selection() const { return selection_; }
    // The rectangle a tab is drawn in: the selected one stands out by two pixels at each side.
    QRect drawnRect(int index) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    HWND hwnd_;
    QStringList labels_;
    std::vector<QRect> rects_;
    int selection_ = -1;
};

} // namespace platform::qt
