// Each control's text cut out of the window's picture, enlarged four times and read by tesseract;
// all pictures of a window go to one run of the engine (it takes a list of pictures), so a window of
// forty controls costs one start of the engine, not forty.
#include "platform/qt_ocr.h"

#include "platform/qt.h"
#include "platform/ui.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform::qt {

namespace {

struct Piece {
    std::string name;
    std::string expected;
    QRect area; // in the window's picture
    std::string read;
};

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isNumber(const std::string& s) {
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));
    return number.match(QString::fromStdString(s)).hasMatch();
}

// What a word is compared by: no spaces, one letter case, and the signs the engine takes one for
// the other at this size the same (a zero and an O, closing brackets, "%" and "9"); numbers are
// read as digits only and compared exactly.
std::string folded(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        else if (c == '0')
            out += 'o';
        else if (c == '}' || c == ']')
            out += ')';
        else if (c == '%')
            out += '9';
        else
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

QRect rectOf(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void collect(HWND parent, const QPoint& origin, std::vector<Piece>& out) {
    for (HWND h : ui::children(parent)) {
        auto info = ui::windowInfo(h);
        if (!info || !info->shown) continue;
        collect(h, origin, out);
        QRect r = rectOf(info->windowRect).translated(-origin);
        std::string cls = upper(info->className);
        std::string name = info->className + " " + std::to_string(info->id);
        std::string text = platform::ui::withoutMnemonic(info->text);
        bool blank = text.find_first_not_of(' ') == std::string::npos;
        if (cls == "SYSTABCONTROL32") {
            for (size_t i = 0; i < info->items.size() && i < info->itemRects.size(); ++i) {
                QRect tab = rectOf(info->itemRects[i]).translated(r.topLeft());
                out.push_back({name + " tab " + std::to_string(i),
                               platform::ui::withoutMnemonic(info->items[i]),
                               tab.adjusted(3, 2, -3, -1),
                               {}});
            }
            continue;
        }
        if (blank) continue;
        if (cls == "STATIC") {
            DWORD type = info->style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT &&
                type != 0x0C /* SS_LEFTNOWORDWRAP */)
                continue;
            int inset = (info->style & (WS_BORDER | 0x1000 /* SS_SUNKEN */)) ? 2 : 0;
            out.push_back({name, text, r.adjusted(inset, inset, -inset, -inset), {}});
        } else if (cls == "BUTTON") {
            DWORD type = info->style & BS_TYPEMASK;
            if (type == BS_GROUPBOX) {
                // The title where the style draws it, without the frame line beside it.
                auto* box = qobject_cast<QGroupBox*>(widget(h));
                if (!box) continue;
                QStyleOptionGroupBox option;
                option.initFrom(box);
                option.text = box->title();
                option.subControls = QStyle::SC_GroupBoxLabel;
                option.lineWidth = 1;
                QRect label =
                    box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
                out.push_back({name, text, label.translated(r.topLeft()), {}});
            } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
                out.push_back({name, text, r.adjusted(5, 5, -5, -5), {}}); // inside the focus frame
            } else {
                // Check boxes and radio buttons: the text beside the 13-pixel box.
                out.push_back({name, text, r.adjusted(16, 0, 0, 0), {}});
            }
        } else if (cls == "EDIT" && !(info->style & ES_MULTILINE) &&
                   !(info->style & 0x0020 /* ES_PASSWORD */)) {
            out.push_back({name, text, r.adjusted(3, 2, -3, -2), {}});
        }
    }
}

// Black text on white whatever the colours: the ground (the commonest grey) and anything lighter
// become white, the darkest pixel black. Greyed (etched) text reads as text then.
void stretch(QImage& image) {
    int histogram[256] = {};
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            int v = image.constScanLine(y)[x];
            ++histogram[v];
            darkest = std::min(darkest, v);
        }
    int ground = static_cast<int>(std::max_element(histogram, histogram + 256) - histogram);
    if (ground <= darkest) return;
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = static_cast<uchar>(std::clamp(255 * (line[x] - darkest) / (ground - darkest), 0, 255));
    }
}

// Reads every piece of `pieces` with one run of the engine; false when it could not run.
bool readAll(const QImage& picture, std::vector<Piece*>& pieces, bool numbers, const QTemporaryDir& dir) {
    if (pieces.empty()) return true;
    QStringList list;
    for (size_t i = 0; i < pieces.size(); ++i) {
        QImage cut = picture.copy(pieces[i]->area.intersected(picture.rect()))
                         .convertToFormat(QImage::Format_Grayscale8);
        stretch(cut);
        QImage big = cut.scaled(cut.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The engine wants a margin around the text.
        QImage framed(big.size() + QSize(40, 40), QImage::Format_Grayscale8);
        framed.fill(Qt::white);
        for (int y = 0; y < big.height(); ++y)
            std::copy_n(big.constScanLine(y), big.width(), framed.scanLine(y + 20) + 20);
        QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(numbers ? "n" : "t").arg(i));
        if (!framed.save(file)) return false;
        list << file;
    }
    QString listFile = dir.filePath(numbers ? QStringLiteral("numbers.txt") : QStringLiteral("texts.txt"));
    {
        QFile f(listFile);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write((list.join('\n') + '\n').toLatin1());
    }
    QStringList args{listFile, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("6")};
    if (numbers) args << QStringLiteral("-c") << QStringLiteral("tessedit_char_whitelist=0123456789.-+");
    QProcess p;
    // One thread: the tests run side by side, and the engine's threads only wait on each other then.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("tesseract"), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return false;
    // One page of output per picture, each ended by a form feed.
    QStringList pages = QString::fromLatin1(p.readAllStandardOutput()).split('\f');
    for (size_t i = 0; i < pieces.size(); ++i) {
        QString page = static_cast<int>(i) < pages.size() ? pages[static_cast<int>(i)] : QString();
        pieces[i]->read = page.simplified().toStdString();
    }
    return true;
}

} // namespace

bool ocrAvailable() {
    // SM_OCR=off for runs on another face than the templates', whose misreadings by the engine
    // would say nothing about the system.
    if (qEnvironmentVariable("SM_OCR") == QLatin1String("off")) return false;
    return !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();
}

std::vector<std::string> unreadTexts(HWND top) {
    flush();
    auto info = ui::windowInfo(top);
    if (!info) return {"no such window"};
    // The dotted focus frame is not text, and the engine reads a word inside it as nothing: the
    // picture is taken without it, and the focus given back.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QImage picture = screenshot(top);
    refreshAll();
    std::vector<Piece> pieces;
    collect(top, QPoint(info->windowRect.left, info->windowRect.top), pieces);
    std::vector<Piece*> numbers, words;
    for (Piece& p : pieces)
        (isNumber(p.expected) ? numbers : words).push_back(&p);
    QTemporaryDir dir;
    // SM_OCR_KEEP=1 keeps the pictures the engine read (their folder is printed) to look at a failure.
    if (qEnvironmentVariableIsSet("SM_OCR_KEEP")) {
        dir.setAutoRemove(false);
        std::fprintf(stderr, "ocr: pictures in %s\n", qPrintable(dir.path()));
    }
    if (!dir.isValid() || !readAll(picture, numbers, true, dir) || !readAll(picture, words, false, dir))
        return {"the OCR engine did not run"};
    std::vector<std::string> out;
    for (const Piece& p : pieces) {
        bool same = isNumber(p.expected)
                        ? QString::fromStdString(p.read).remove(u' ').toStdString() == p.expected
                        : folded(p.read) == folded(p.expected);
        if (!same) out.push_back(p.name + ": '" + p.expected + "' read '" + p.read + "'");
    }
    return out;
}

} // namespace platform::qt
