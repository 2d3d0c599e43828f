// A top-level window drawn as a person sees it: the frame and caption of the model's metrics around
// the widgets of its client area, so that a picture shows what the window arithmetic promises.
#include "backend.h"

#include <windows.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <qdrawutil.h>

namespace platform::qt {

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
    if ((info->style & WS_CAPTION) == WS_CAPTION && captionTop >= 0) {
        QStyleOptionTitleBar opt;
        opt.initFrom(w);
        opt.rect = QRect(cr.left - wr.left, captionTop, cr.right - cr.left, m.captionHeight - 1);
        opt.text = QString::fromLatin1(info->text);
        opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (info->style & WS_MINIMIZEBOX) opt.titleBarFlags |= Qt::WindowMinimizeButtonHint;
        opt.titleBarState = Qt::WindowActive;
        opt.state |= QStyle::State_Active;
        opt.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton;
        if (info->style & WS_MINIMIZEBOX) opt.subControls |= QStyle::SC_TitleBarMinButton;
        if (info->icon) {
            opt.icon = w->windowIcon();
            opt.subControls |= QStyle::SC_TitleBarSysMenu;
        }
        opt.palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
        opt.palette.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, nullptr);
    }
    p.end();
    w->render(&image, QPoint(cr.left - wr.left, cr.top - wr.top), QRegion(), QWidget::DrawChildren);
    return image;
}

bool saveScreenshot(HWND top, const std::filesystem::path& png) {
    QImage image = screenshot(top);
    return !image.isNull() && image.save(QString::fromStdString(png.string()), "PNG");
}

} // namespace platform::qt
