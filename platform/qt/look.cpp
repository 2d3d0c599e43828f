// Fonts and icons of the model as Qt draws them.
#include "backend.h"

#include <windows.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::qt {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The platform's dialog faces are sans faces of similar width; the machine's nearest one draws them.
const QStringList& sansFamilies() {
    static const QStringList families{"Liberation Sans", "Nimbus Sans", "Arial", "DejaVu Sans", "Sans Serif"};
    return families;
}

QFont makeFont(const LOGFONTA* lf) {
    QFont f;
    std::string face = lf ? lower(lf->lfFaceName) : "ms sans serif";
    bool fixed = face.find("courier") != std::string::npos || face == "fixedsys" || face == "terminal" ||
                 (lf && (lf->lfPitchAndFamily & 3) == 1 /* FIXED_PITCH */);
    bool sans = face.empty() || face.find("sans") != std::string::npos || face.find("shell dlg") != std::string::npos ||
                face == "arial" || face == "tahoma" || face == "system" || face == "helv";
    if (fixed) {
        f.setStyleHint(QFont::Monospace);
        f.setFamilies({"Liberation Mono", "Nimbus Mono PS", "DejaVu Sans Mono", "Monospace"});
    } else if (sans) {
        f.setStyleHint(QFont::SansSerif);
        f.setFamilies(sansFamilies());
    } else {
        f.setStyleHint(QFont::SansSerif);
        QStringList families{QString::fromLatin1(lf->lfFaceName)};
        families << sansFamilies();
        f.setFamilies(families);
    }
    // A negative height is the character height in pixels, a positive one the cell height.
    int height = lf ? lf->lfHeight : -11;
    int pixels = height < 0 ? -height : height > 0 ? height * 4 / 5 : 11;
    // The platform's dialog face is a narrow bitmap face: the sans faces above match its metrics
    // (6 x 13 base units at 8 points, and the widths the templates were laid out for) a size smaller.
    bool dialogFace = face.empty() || face == "ms sans serif" || face.find("shell dlg") != std::string::npos ||
                      face == "system" || face == "helv";
    if (dialogFace) pixels = (pixels * 10 + 5) / 11;
    f.setPixelSize(std::max(pixels, 1));
    // Smoothed, with the face's own advances: a glyph that starts between pixels is drawn in part
    // instead of lost (an unsmoothed 10-pixel face drops dots and strokes there: "10.21" showed as
    // "1021"), and letters keep even gaps. Hinting to whole pixels instead widens the texts by a few
    // per cent ("PopupMessage" 72 pixels for the 70 the template gives it) without moving the base
    // units, so the templates would cut them.
    f.setStyleStrategy(QFont::PreferAntialias);
    if (lf) {
        f.setBold(lf->lfWeight >= FW_BOLD);
        f.setItalic(lf->lfItalic != 0);
        f.setUnderline(lf->lfUnderline != 0);
        f.setStrikeOut(lf->lfStrikeOut != 0);
    }
    return f;
}

// An icon a program registered by a name with no picture behind it: a badge with its first letter
// (a program's own icons come with their pictures).
QIcon badge(const std::string& name) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    uint hue = qHash(QString::fromLatin1(name)) % 360;
    p.setBrush(QColor::fromHsv(static_cast<int>(hue), 160, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(Qt::white);
    QFont f = makeFont(nullptr);
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, name.empty() ? QStringLiteral("?") : QString(QChar(name[0])).toUpper());
    return QIcon(pm);
}

} // namespace

QFont fontOf(HFONT font) {
    // Keyed by what the font is, not by its handle: every dialog makes a new handle for the same font.
    using Key = std::tuple<std::string, LONG, LONG, BYTE, BYTE, BYTE, BYTE>;
    static std::map<Key, QFont> cache;
    auto info = font ? ui::fontInfo(font) : std::nullopt;
    Key key = info ? Key{std::string(info->lfFaceName, strnlen(info->lfFaceName, sizeof info->lfFaceName)), info->lfHeight, info->lfWeight, info->lfItalic, info->lfUnderline,
                         info->lfStrikeOut, info->lfPitchAndFamily}
                   : Key{};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QFont f = makeFont(info ? &*info : nullptr);
    cache[key] = f;
    return f;
}

namespace {

class DesktopStyle final : public QProxyStyle {
public:
    DesktopStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        // The platform's check box: a 13-pixel box, its text four pixels on.
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing: return 4;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

QStyle* desktopStyle() { return new DesktopStyle; }

QFont fontOf(const LOGFONTA& font) { return makeFont(&font); }

SIZE QtBackend::textExtent(const LOGFONTA& font, const std::string& text) const {
    QFontMetricsF metrics(makeFont(&font));
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The cell height as the platform rounds it: ascent and descent each up to whole pixels.
    auto height = static_cast<LONG>(std::ceil(metrics.ascent() - 0.01) + std::ceil(metrics.descent() - 0.01));
    return SIZE{static_cast<LONG>(std::ceil(metrics.horizontalAdvance(s))), height};
}

namespace {

// The program's own pictures, one per size: QIcon draws the nearest size wherever it is shown.
QIcon pictured(const std::vector<ui::IconPicture>& pictures) {
    QIcon icon;
    for (ui::IconPicture xpm : pictures) {
        QPixmap pm(xpm);
        if (!pm.isNull()) icon.addPixmap(pm);
    }
    return icon;
}

QIcon named(const std::string& name) {
    QStyle* style = QApplication::style();
    if (name == "hand") return style->standardIcon(QStyle::SP_MessageBoxCritical);
    if (name == "exclamation") return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (name == "asterisk") return style->standardIcon(QStyle::SP_MessageBoxInformation);
    if (name == "question") return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    if (name.empty() || name == "application") return style->standardIcon(QStyle::SP_ComputerIcon);
    // A registered name may be a picture file; otherwise it gets a badge of its own.
    QIcon file(QString::fromStdString(name));
    return file.availableSizes().isEmpty() ? badge(name) : file;
}

} // namespace

QIcon iconOf(HICON icon) {
    // Keyed by the pictures too: a name registered again with other pictures is drawn anew.
    static std::map<std::pair<std::string, std::vector<ui::IconPicture>>, QIcon> cache;
    std::string name = icon ? ui::iconName(icon) : std::string();
    auto key = std::pair(name, icon ? ui::iconPictures(icon) : std::vector<ui::IconPicture>{});
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QIcon result = pictured(key.second);
    if (result.isNull()) result = named(name);
    cache[key] = result;
    return result;
}

QImage iconImage(HICON icon, int size) { return iconOf(icon).pixmap(size, size).toImage(); }

} // namespace platform::qt
