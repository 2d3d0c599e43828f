// The Qt backend: changes of the model are collected on any thread and applied on Qt's thread the
// next time its events run (as a paint would be), and the window layer's waits run Qt's events.
#include "backend.h"
#include "input.h"

#include "platform/clock.h"

#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace platform::qt {

namespace {

// Qt keeps pointers to argc and argv for the life of the application.
int g_argc = 1;
char g_arg0[] = "sysmon";
char* g_argv[] = {g_arg0, nullptr};

class QtEventLoop final : public ui::EventLoop {
public:
    explicit QtEventLoop(QAbstractEventDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    void wait(std::int64_t deadline) override {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (deadline == std::numeric_limits<std::int64_t>::max()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return;
        }
        auto* virtualClock = dynamic_cast<VirtualClock*>(&platform::clock());
        Millis now = platform::clock().now();
        if (now >= deadline) return;
        if (virtualClock) {
            // Virtual time does not pass by itself: nothing else can happen, so the deadline comes.
            virtualClock->advance(deadline - now);
            return;
        }
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(static_cast<int>(std::min<Millis>(deadline - now, std::numeric_limits<int>::max())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void wake() override { dispatcher_->wakeUp(); }

private:
    QAbstractEventDispatcher* dispatcher_;
};

} // namespace

QtBackend::QtBackend() : uiThread_(std::this_thread::get_id()) {
    if (!QCoreApplication::instance()) {
        new QApplication(g_argc, g_argv); // kept for the life of the process
        QApplication::setStyle(desktopStyle());
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        metrics_.screenWidth = screen->geometry().width();
        metrics_.screenHeight = screen->geometry().height();
    }
    tray_ = QSystemTrayIcon::isSystemTrayAvailable();
    // Offscreen there is no stacking to change.
    raises_ = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
    installKeyFilter();
    installAccessibility();
    ui::setThreadEventLoop(std::make_shared<QtEventLoop>(QAbstractEventDispatcher::instance()));
}

bool QtBackend::hasTray() const {
    if (std::this_thread::get_id() == uiThread_) tray_ = QSystemTrayIcon::isSystemTrayAvailable();
    return tray_;
}

void QtBackend::windowChanged(HWND hwnd, ui::Change) {
    std::lock_guard lock(mutex_);
    pending_.insert(hwnd);
    schedule();
}

void QtBackend::trayChanged(const ui::TrayIcon&, bool) {
    std::lock_guard lock(mutex_);
    trayPending_ = true;
    schedule();
}

// With mutex_ held.
void QtBackend::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(&anchor_, [this] { flush(); }, Qt::QueuedConnection);
}

QWidget* QtBackend::widget(HWND hwnd) const {
    auto it = shown_.find(hwnd);
    return it == shown_.end() ? nullptr : it->second.widget.data();
}

void QtBackend::flush() {
    if (std::this_thread::get_id() != uiThread_ || flushing_) return;
    flushing_ = true;
    for (;;) {
        std::set<HWND> work;
        bool tray;
        {
            std::lock_guard lock(mutex_);
            work.swap(pending_);
            tray = trayPending_;
            trayPending_ = false;
            scheduled_ = false;
        }
        if (work.empty() && !tray) break;
        for (HWND h : work) apply(h);
        if (tray) syncTray();
        if (!work.empty()) syncFocus();
    }
    flushing_ = false;
}

// Qt's focus is the model's in every shown window, whatever Qt did meanwhile: it picks a widget of
// its own when a window it never saw focused is shown (the model's focus moved while the window was
// in the tray), moves on from a widget that is disabled, and follows a person's clicks. The style
// draws the focus (and the default button's frame) from Qt's focus.
void QtBackend::syncFocus() {
    ++applying_;
    for (const auto& [hwnd, shown] : shown_) {
        QWidget* top = shown.widget.data();
        if (shown.kind != Kind::TopLevel || !top || !top->isVisible()) continue;
        HWND focus = ui::focusOf(hwnd);
        QWidget* want = focus ? widget(focus) : nullptr;
        if (!want || !want->isVisible() || !want->isEnabled()) want = top;
        QWidget* now = top->focusWidget();
        bool same = want == top ? (!now || now == top) : (now == want || (now && want->isAncestorOf(now)));
        if (!same) want->setFocus(Qt::OtherFocusReason);
    }
    --applying_;
}

void QtBackend::refreshAll() {
    {
        std::lock_guard lock(mutex_);
        for (const auto& w : ui::windows()) pending_.insert(w.hwnd);
        trayPending_ = true;
    }
    flush();
}

void QtBackend::apply(HWND hwnd) {
    auto info = ui::windowInfo(hwnd);
    auto it = shown_.find(hwnd);
    if (!info) {
        if (it != shown_.end()) {
            delete it->second.widget.data();
            shown_.erase(it);
        }
        return;
    }
    Kind kind = kindOf(*info);
    std::optional<ui::WindowInfo> parentInfo;
    QWidget* parentWidget = nullptr;
    if (info->child()) {
        parentInfo = ui::windowInfo(info->parent);
        if (!parentInfo) return;
        parentWidget = widget(info->parent);
        if (!parentWidget) {
            apply(info->parent); // parents first, whatever order the changes came in
            parentWidget = widget(info->parent);
            if (!parentWidget) return;
        }
    }
    ++applying_;
    QWidget* w = it == shown_.end() ? nullptr : it->second.widget.data();
    // (A top-level widget's parent is its owner's widget, see setRole.)
    if (w && (it->second.kind != kind || (kind != Kind::TopLevel && w->parentWidget() != parentWidget))) {
        delete w;
        w = nullptr;
    }
    bool created = false;
    if (!w) {
        w = makeWidget(kind, hwnd, parentWidget);
        shown_[hwnd] = Shown{w, kind};
        created = true;
    }
    // A child's widget covers its window rectangle; a top-level widget is the client area, the desktop
    // drawing the frame.
    const RECT& r = info->child() ? info->windowRect : info->clientRect;
    QRect geometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (parentInfo) {
        const RECT& o = parentInfo->child() ? parentInfo->windowRect : parentInfo->clientRect;
        geometry.translate(-o.left, -o.top);
    }
    // The model's rectangle of a combo box includes the dropped-down list; the closed box is one line.
    if (kind == Kind::Combo) geometry.setHeight(std::min(geometry.height(), w->sizeHint().height()));
    if (kind == Kind::TopLevel) {
        if (w->windowTitle() != QString::fromLatin1(info->text)) w->setWindowTitle(QString::fromLatin1(info->text));
        if (info->icon) w->setWindowIcon(iconOf(info->icon));
        if (w->size() != geometry.size()) w->setFixedSize(geometry.size());
        if (w->geometry() != geometry) w->setGeometry(geometry);
    } else if (w->geometry() != geometry) {
        w->setGeometry(geometry);
    }
    // Setting a widget's state again, even unchanged, makes Qt lay out and draw it again.
    if (QFont f = fontOf(info->font); w->font() != f) w->setFont(f);
    // A disabled top-level window (the owner of a modal box) keeps its look: only its input is
    // refused (see the input filter), as on the platform. Disabled controls are drawn grey.
    if (kind != Kind::TopLevel && w->isEnabled() != info->enabled) w->setEnabled(info->enabled);
    applyContent(kind, w, *info);
    if (created) applyAccessibility(kind, w, *info);
    if (kind != Kind::TopLevel && kind != Kind::Window && kind != Kind::Frame) {
        COLORREF c = ui::textColor(hwnd);
        QColor colour(GetRValue(c), GetGValue(c), GetBValue(c));
        // The program's colour is for the enabled control; a disabled one keeps the style's grey.
        QPalette p = w->palette();
        if (p.color(QPalette::Active, QPalette::WindowText) != colour ||
            p.color(QPalette::Active, QPalette::Text) != colour) {
            for (auto group : {QPalette::Active, QPalette::Inactive})
                for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(group, role, colour);
            w->setPalette(p);
        }
    }
    if (kind == Kind::TopLevel) {
        if (!info->visible) {
            w->hide();
        } else if (info->iconic) {
            if (!w->isMinimized()) w->showMinimized();
        } else if (!w->isVisible() || w->isMinimized()) {
            if (!w->isVisible()) {
                setRole(w, *info);
                if (w->geometry() != geometry) w->setGeometry(geometry); // new flags make a new native window
            }
            w->showNormal();
            if (raises_) w->raise();
            w->activateWindow();
        }
    } else if (w->isVisibleTo(w->parentWidget()) != info->visible || created) {
        w->setVisible(info->visible);
    }
    if (info->focused && !w->hasFocus() && info->shown) w->setFocus(Qt::OtherFocusReason);
    --applying_;
    if (created) {
        // Children that arrived before their parent's widget existed.
        for (HWND c : ui::children(hwnd))
            if (!widget(c)) apply(c);
    }
}

// What the window manager is told before a top-level window is mapped: a window with an owner
// (a box) is a dialog kept above its owner (transient for it), modal while its owner is disabled. A
// window the task bar shows on its own (WS_EX_APPWINDOW, as the popup) is transient for no window of
// the program, or the task bar would leave it out and the window manager minimise it with its
// owner. A topmost one (system-modal, as the popup) is a dialog kept above every window. The frame
// has the buttons the styles ask for and no others.
void QtBackend::setRole(QWidget* w, const ui::WindowInfo& info) {
    auto ownerInfo =
        info.parent && !(info.exStyle & WS_EX_APPWINDOW) ? ui::windowInfo(info.parent) : std::nullopt;
    QWidget* owner = ownerInfo ? widget(info.parent) : nullptr;
    bool topmost = (info.exStyle & WS_EX_TOPMOST) != 0;
    Qt::WindowFlags flags = (owner || topmost ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (topmost) flags |= Qt::WindowStaysOnTopHint;
    bool caption = (info.style & WS_CAPTION) == WS_CAPTION;
    if (caption) flags |= Qt::WindowTitleHint;
    if (info.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (info.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (info.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    if (!caption) flags |= Qt::FramelessWindowHint;
    // A window of the owner's widget: Qt makes it transient for the owner's window when shown.
    if (w->parentWidget() != owner || w->windowFlags() != flags) w->setParent(owner, flags);
    Qt::WindowModality modality = owner && !ownerInfo->enabled ? Qt::WindowModal : Qt::NonModal;
    if (w->windowModality() != modality) w->setWindowModality(modality);
}

void QtBackend::syncTray() {
    auto icons = ui::trayIcons();
    for (auto it = trayIcons_.begin(); it != trayIcons_.end();) {
        bool kept = std::any_of(icons.begin(), icons.end(),
                                [&](const ui::TrayIcon& t) { return t.hwnd == it->first.first && t.id == it->first.second; });
        if (kept) {
            ++it;
            continue;
        }
        delete it->second;
        it = trayIcons_.erase(it);
    }
    for (const auto& t : icons) {
        auto& slot = trayIcons_[{t.hwnd, t.id}];
        if (!slot) {
            slot = new QSystemTrayIcon;
            HWND hwnd = t.hwnd;
            UINT id = t.id;
            QObject::connect(slot, &QSystemTrayIcon::activated, [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) ui::input::trayDoubleClick(hwnd, id);
            });
        }
        slot->setIcon(iconOf(t.icon));
        slot->setToolTip(QString::fromLatin1(t.tip));
        slot->show();
    }
}

QtBackend& backendInstance() {
    // Made once, on the thread that first asks, and never destroyed (see chooseBackend in the window layer).
    static QtBackend* instance = new QtBackend;
    return *instance;
}

ui::Backend& install() {
    QtBackend& b = backendInstance();
    ui::setBackend(std::shared_ptr<ui::Backend>(&b, [](ui::Backend*) {}));
    return b;
}

void flush() { backendInstance().flush(); }

void refreshAll() { backendInstance().refreshAll(); }

QWidget* widget(HWND hwnd) { return backendInstance().widget(hwnd); }

} // namespace platform::qt

// The entry point the window layer looks up when the machine chooses Qt.
extern "C" PLATFORM_QT_API platform::ui::Backend* sysmon_qt_backend() { return &platform::qt::backendInstance(); }
