// The screen checked against the model: every widget at its window's rectangle, shown when it is.
#include "backend.h"

#include <windows.h>

#include <sstream>

namespace platform::qt {

namespace {

QRect rectOf(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

std::string describe(const QRect& r) {
    std::ostringstream out;
    out << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
    return out.str();
}

} // namespace

std::vector<std::string> mismatches(HWND top) {
    flush();
    std::vector<std::string> out;
    auto topInfo = ui::windowInfo(top);
    QWidget* topWidget = widget(top);
    if (!topInfo || !topWidget) return {"no widget for the window"};
    if (topWidget->geometry() != rectOf(topInfo->clientRect))
        out.push_back("window: widget " + describe(topWidget->geometry()) + ", client area " +
                      describe(rectOf(topInfo->clientRect)));
    QPoint client(topInfo->clientRect.left, topInfo->clientRect.top);
    for (const auto& info : ui::windows()) {
        if (!info.child() || !IsChild(top, info.hwnd)) continue;
        std::string name = info.className + " " + std::to_string(info.id);
        QWidget* w = widget(info.hwnd);
        if (!w) {
            out.push_back(name + ": no widget");
            continue;
        }
        QRect expected = rectOf(info.windowRect);
        QRect actual(w->mapTo(topWidget, QPoint(0, 0)) + client, w->size());
        bool combo = kindOf(info) == Kind::Combo;
        bool same = combo ? actual.topLeft() == expected.topLeft() && actual.width() == expected.width() &&
                                actual.height() <= expected.height()
                          : actual == expected;
        if (!same) out.push_back(name + ": widget " + describe(actual) + ", model " + describe(expected));
        if (w->isVisibleTo(topWidget) != info.shown)
            out.push_back(name + (info.shown ? ": hidden, but shown in the model" : ": visible, but hidden in the model"));
    }
    return out;
}

} // namespace platform::qt
