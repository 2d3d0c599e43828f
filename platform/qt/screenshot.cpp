// A top-level window drawn as a person sees it: the frame and caption of the model's metrics around
// the widgets of its client area, so that a picture shows what the window arithmetic promises.
#include "backend.h"

#include <windows.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QLinearGradient>
#include <qdrawutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

namespace platform::qt {

namespace {

// The caption of an active window: a dark gradient, the title in bold white, the caption buttons.
void drawCaption(QPainter& p, const QRect& bar, const ui::WindowInfo& info, const QIcon& icon) {
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, QColor(10, 36, 106));
    gradient.setColorAt(1, QColor(166, 202, 240));
    p.fillRect(bar, gradient);
    int x = bar.left() + 3;
    if (info.icon) {
        // The small icon at its own size, as the platform draws it, so that its pixels stay crisp.
        int s = std::min(16, bar.height() - 2);
        icon.paint(&p, QRect(x, bar.top() + 1, s, s));
        x += s + 3;
    }
    QFont f = fontOf(nullptr);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // Buttons are square-ish boxes two pixels inside the caption, at its right end.
    int bh = bar.height() - 4, bw = bh + 2;
    QRect button(bar.right() - 1 - bw, bar.top() + 2, bw, bh);
    p.drawText(QRect(x, bar.top(), button.left() - x - 2, bar.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(info.text));
    QPalette palette = QApplication::palette();
    auto drawButton = [&](const QRect& r, bool close) {
        qDrawWinButton(&p, r, palette, false, &palette.brush(QPalette::Button));
        p.setPen(QPen(Qt::black, 1.6));
        p.setRenderHint(QPainter::Antialiasing);
        QRectF g = QRectF(r).adjusted(4, 3, -4.5, -4);
        if (close) {
            p.drawLine(g.topLeft(), g.bottomRight());
            p.drawLine(g.topRight(), g.bottomLeft());
        } else {
            p.drawLine(QPointF(g.left(), g.bottom()), QPointF(g.right() - 1, g.bottom()));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    };
    drawButton(button, true);
    if (info.style & WS_MINIMIZEBOX) drawButton(button.translated(-bw - 2, 0), false);
}

} // namespace

QImage screenshot(HWND top) {
    flush();
    auto info = ui::windowInfo(top);
    QWidget* w = widget(top);
    if (!info || !w) return {};
    const RECT& wr = info->windowRect;
    const RECT& cr = info->clientRect;
    QImage image(wr.right - wr.left, wr.bottom - wr.top, QImage::Format_ARGB32_Premultiplied);
    QPalette palette = QApplication::palette();
    image.fill(palette.color(QPalette::Window));
    QPainter p(&image);
    QRect outer(0, 0, image.width(), image.height());
    qDrawWinPanel(&p, outer, palette, false);
    ui::FrameMetrics m = backendInstance().metrics();
    int captionTop = cr.top - wr.top - m.captionHeight;
    if ((info->style & WS_CAPTION) == WS_CAPTION && captionTop >= 0)
        drawCaption(p, QRect(cr.left - wr.left, captionTop, cr.right - cr.left, m.captionHeight - 1), *info,
                    w->windowIcon());
    p.end();
    w->render(&image, QPoint(cr.left - wr.left, cr.top - wr.top), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage screenImage() {
    flush();
    ui::FrameMetrics m = backendInstance().metrics();
    QImage image(m.screenWidth, m.screenHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 128, 128)); // the platform's desktop
    QPainter p(&image);
    // Shown top-level windows in creation order, the active one last, as they stack.
    HWND active = GetActiveWindow();
    std::vector<ui::WindowInfo> tops;
    for (const auto& info : ui::windows())
        if (!info.child() && info.shown && !info.iconic) tops.push_back(info);
    std::stable_partition(tops.begin(), tops.end(), [&](const ui::WindowInfo& w) { return w.hwnd != active; });
    for (const auto& info : tops) {
        QImage w = screenshot(info.hwnd);
        if (!w.isNull()) p.drawImage(QPoint(info.windowRect.left, info.windowRect.top), w);
    }
    return image;
}

namespace {

// Pixels of the tray host's strip above and below the icon in its picture.
constexpr int kTrayMargin = 1;

std::string pngBytes(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes.toStdString();
}

} // namespace

// Widgets are drawn on their own thread, the next time it runs its events (it does while it waits
// for messages); a thread that is busy for seconds gives no picture.
std::string QtBackend::onUiThread(const std::function<std::string()>& draw) {
    if (std::this_thread::get_id() == uiThread_) return draw();
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    QMetaObject::invokeMethod(&anchor_, [result, draw] { result->set_value(draw()); }, Qt::QueuedConnection);
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
    return future.get();
}

std::string QtBackend::screenshotPng(HWND hwnd) {
    return onUiThread([hwnd]() -> std::string {
        if (!hwnd) return pngBytes(screenImage());
        auto info = ui::windowInfo(hwnd);
        if (!info) return {};
        HWND top = hwnd;
        for (auto t = info; t && t->child(); t = ui::windowInfo(t->parent)) top = t->parent;
        QImage image = screenshot(top);
        auto topInfo = ui::windowInfo(top);
        if (top != hwnd && topInfo && !image.isNull()) {
            const RECT& r = info->windowRect;
            image = image.copy(r.left - topInfo->windowRect.left, r.top - topInfo->windowRect.top, r.right - r.left,
                               r.bottom - r.top);
        }
        return pngBytes(image);
    });
}

// The tray host draws the icon in a window of its own, so the picture is read back from the display
// (offscreen there is no tray, and so no picture).
std::string QtBackend::trayScreenshotPng() {
    return onUiThread([this]() -> std::string {
        flush();
        for (const auto& [key, icon] : trayIcons_) {
            QRect at = icon->geometry();
            QScreen* screen = QGuiApplication::screenAt(at.center());
            if (at.isEmpty() || !icon->isVisible() || !screen) continue;
            // The host's strip on either side of the icon, as far as the screen goes.
            QRect area = at.adjusted(-at.width(), -kTrayMargin, at.width(), kTrayMargin) & screen->geometry();
            return pngBytes(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
        }
        return {};
    });
}

bool saveScreenshot(HWND top, const std::filesystem::path& png) {
    QImage image = screenshot(top);
    return !image.isNull() && image.save(QString::fromStdString(png.string()), "PNG");
}

} // namespace platform::qt
