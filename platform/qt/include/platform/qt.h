// The Qt backend of the window layer: every window of the model shown by a Qt widget.
// A program that wants it whatever machine.conf says calls install() before its first window;
// otherwise the window layer loads this library itself when the machine chooses Qt.
#pragma once

#include "platform/ui.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define PLATFORM_QT_API __attribute__((visibility("default")))

class QImage;
class QWidget;

namespace platform::qt {

// Makes Qt the backend of this process; the calling thread becomes Qt's user-interface thread, and
// the window layer's message waits on that thread run Qt's events. Returns the backend.
PLATFORM_QT_API ui::Backend& install();
// Applies the model's pending changes to the widgets now; on the user-interface thread.
PLATFORM_QT_API void flush();
// Brings every widget up to date with the model, changed or not (what a full repaint costs).
PLATFORM_QT_API void refreshAll();
// The widget that shows a window, or null (after flush()).
PLATFORM_QT_API QWidget* widget(HWND hwnd);
// Where the widgets of a top-level window and its children differ from the model's rectangles or
// visibility, one line each; empty when the screen shows what the model says. A combo box may be lower
// than its window: the model's rectangle includes the dropped-down list.
PLATFORM_QT_API std::vector<std::string> mismatches(HWND topLevel);
// Where a window's texts do not fit their controls as the style draws them, one line each: a static,
// push button, check box, radio button or group box title wider (or taller) than its control, an
// edit's text wider than the edit, list columns wider than their list, a tab label cut or outside
// its tab control. Empty when every text of the shown controls is seen whole.
PLATFORM_QT_API std::vector<std::string> layoutProblems(HWND topLevel);
// Controls of a dialog made from `tmpl` that overlap on the screen though the template keeps them apart.
PLATFORM_QT_API std::vector<std::string> overlapProblems(HWND dialog, const ui::DialogTemplate& tmpl);
// A top-level window as a person sees it, frame and caption included.
PLATFORM_QT_API QImage screenshot(HWND topLevel);
PLATFORM_QT_API bool saveScreenshot(HWND topLevel, const std::filesystem::path& png);
// The whole screen: the desktop with every shown top-level window where it stands.
PLATFORM_QT_API QImage screenImage();
// An icon as the backend draws it in a square of `size` pixels (at most that size: a picture
// is not drawn larger than its largest size).
PLATFORM_QT_API QImage iconImage(HICON icon, int size);

} // namespace platform::qt
