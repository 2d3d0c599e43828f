// A top-level window drawn as a person sees it: the frame and caption of the model's metrics around
// the widgets of its client area, so that a picture shows what the window arithmetic promises.
#include "backend.h"

#include <windows.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLinearGradient>
#include <qdrawutil.h>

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
        int s = bar.height() - 3;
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

bool saveScreenshot(HWND top, const std::filesystem::path& png) {
    QImage image = screenshot(top);
    return !image.isNull() && image.save(QString::fromStdString(png.string()), "PNG");
}

} // namespace platform::qt
