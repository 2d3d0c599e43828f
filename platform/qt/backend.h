// The Qt backend's state: one widget per window of the model, brought up to date on Qt's thread.
#pragma once

#include "platform/qt.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

class QSystemTrayIcon;

namespace platform::qt {

// What kind of widget shows a window; a change of kind (a new style) makes a new widget.
enum class Kind { Window, TopLevel, Button, Check, Radio, Group, Static, Frame, Icon, Edit, MultiEdit, Combo, List,
                  UpDown, Tab };

Kind kindOf(const ui::WindowInfo& info);
// Makes the widget of a kind; `parent` is null for a top-level window.
QWidget* makeWidget(Kind kind, HWND hwnd, QWidget* parent);
// Copies the model's state of one window into its widget.
void applyContent(Kind kind, QWidget* w, const ui::WindowInfo& info);
// A label's, button's or group box's text as it reads on the screen: the mnemonic's mark drawn as
// its underline, "&&" as one "&".
QString shownText(QWidget* w);
QFont fontOf(HFONT font);
QFont fontOf(const LOGFONTA& font);
QIcon iconOf(HICON icon);
// The style the windows are drawn in: the platform's own look (group titles on the frame line, the
// default button's dark frame, dotted focus, grey disabled text).
QStyle* desktopStyle();

class QtBackend final : public ui::Backend {
public:
    QtBackend();
    std::string name() const override { return "qt"; }
    ui::FrameMetrics metrics() const override { return metrics_; }
    // Asked again on Qt's thread each time: a tray host may come after the program, or go.
    bool hasTray() const override;
    void windowChanged(HWND hwnd, ui::Change change) override;
    void trayChanged(const ui::TrayIcon& icon, bool removed) override;
    SIZE textExtent(const LOGFONTA& font, const std::string& text) const override;
    std::string screenshotPng(HWND hwnd) override;
    std::string trayScreenshotPng() override;

    void flush();
    void refreshAll();
    QWidget* widget(HWND hwnd) const;
    // True while the backend itself changes widgets, so that their signals are not taken for a person's.
    bool applying() const { return applying_ > 0; }

private:
    struct Shown {
        QPointer<QWidget> widget;
        Kind kind = Kind::Window;
    };
    void schedule();
    void apply(HWND hwnd);
    void setRole(QWidget* w, const ui::WindowInfo& info);
    void syncFocus();
    void syncTray();
    // Runs `draw` on Qt's thread and hands back what it returns.
    std::string onUiThread(const std::function<std::string()>& draw);

    ui::FrameMetrics metrics_;
    mutable std::atomic<bool> tray_ = false;
    bool raises_ = true;
    std::thread::id uiThread_;
    QObject anchor_; // lives on Qt's thread: queued calls run there
    std::mutex mutex_;
    std::set<HWND> pending_;
    bool trayPending_ = false;
    bool scheduled_ = false;
    std::map<HWND, Shown> shown_;
    std::map<std::pair<HWND, UINT>, QSystemTrayIcon*> trayIcons_;
    int applying_ = 0;
    bool flushing_ = false;
};

QtBackend& backendInstance();

} // namespace platform::qt
