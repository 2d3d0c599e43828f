// The window layer's own interface: the model as data, the backend seam, input as a person's,
// dialog templates and the automation server. The Win32 names (win32/user.h) sit on top of it.
#pragma once

#include "platform/api.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// Frame sizes and the screen, in pixels: a property of the backend so that window arithmetic is exact.
struct FrameMetrics {
    int screenWidth = 1024;
    int screenHeight = 768;
    int captionHeight = 19; // SM_CYCAPTION, including the line below the caption
    int borderX = 1, borderY = 1;
    int dlgFrameX = 3, dlgFrameY = 3;   // fixed (dialog) frame
    int sizeFrameX = 4, sizeFrameY = 4; // sizing frame
    int iconSize = 32, smallIconSize = 16;
};

struct ListColumn {
    std::string text;
    int width = 0;
    int format = 0;
};

// One window as the backend and automation see it. Rectangles are in screen coordinates.
struct WindowInfo {
    HWND hwnd = nullptr;
    HWND parent = nullptr; // the parent of a child, the owner of a pop-up
    DWORD threadId = 0;
    std::string className;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    RECT windowRect{};
    RECT clientRect{};
    bool enabled = true;
    bool visible = false; // the window's own WS_VISIBLE bit
    bool shown = false;   // visible together with all its parents
    bool iconic = false;
    bool focused = false;
    int checked = 0;
    HFONT font = nullptr;
    HICON icon = nullptr;
    int textLimit = 0;
    std::vector<std::string> items;             // combo box rows, tab captions
    int selection = -1;                         // combo box, tab and list view selection
    std::vector<RECT> itemRects;                // tabs, in the tab control's client coordinates
    std::vector<ListColumn> columns;            // report list view
    std::vector<std::vector<std::string>> rows; // report list view cells
    int rangeLow = 0, rangeHigh = 100, position = 0; // up-down
    HWND buddy = nullptr;
    bool child() const { return (style & WS_CHILD) != 0; }
};

struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT flags = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::string tip;
};

enum class Change { Created, Destroyed, Text, State, Geometry, Shown, Focus, Content };

// The rendering seam. The model calls the backend after each change, on the thread that made the
// change and without any lock of the model held; a backend reads the model back through
// windowInfo()/windows(). A backend turns a person's input into the functions of "Input" below,
// so that it arrives through the owner thread's queue like any other message.
class PLATFORM_API Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual FrameMetrics metrics() const = 0;
    // Whether a notification area exists; Shell_NotifyIconA fails without one.
    virtual bool hasTray() const = 0;
    virtual void windowChanged(HWND, Change) {}
    virtual void trayChanged(const TrayIcon&, bool /*removed*/) {}
    // One line of text as this backend draws it in a font: its width and the font's cell height, in
    // pixels. Dialog base units come from it. Without a renderer: the proportions of 8-point
    // "MS Sans Serif" (6 x 13 pixels a character at an 11-pixel character height), scaled to the height.
    virtual SIZE textExtent(const LOGFONTA& font, const std::string& text) const;
    // A picture of a top-level window as a person sees it (a control: its part of that picture;
    // null: the whole screen), as PNG bytes; empty when the backend draws nothing. Any thread.
    virtual std::string screenshotPng(HWND) { return {}; }
    // The program's tray icon as the tray host shows it, with the host's strip around it, read from
    // the display; empty without an icon on a real display.
    virtual std::string trayScreenshotPng() { return {}; }
};

// The default backend: renders nothing, keeps a tray, metrics as configured.
class PLATFORM_API HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(FrameMetrics metrics = {}, bool tray = true) : metrics_(metrics), tray_(tray) {}
    std::string name() const override { return "headless"; }
    FrameMetrics metrics() const override { return metrics_; }
    bool hasTray() const override { return tray_; }

private:
    FrameMetrics metrics_;
    bool tray_;
};

// The backend in force (headless until one is set); setBackend(nullptr) returns to headless.
PLATFORM_API Backend& backend();
PLATFORM_API void setBackend(std::shared_ptr<Backend> backend);

// How the backend is chosen when none was set: the machine.conf key `ui.backend` = qt | headless | auto
// (auto, the default: Qt when QT_QPA_PLATFORM is set, or DISPLAY or WAYLAND_DISPLAY names a display
// whose socket is there). The Qt backend is the library libsysmon-qt, loaded next to this one; when it
// cannot be loaded the choice is headless. The thread that first uses the window layer becomes the Qt
// backend's user-interface thread.
PLATFORM_API std::string configuredBackend();
// True when the backend in force is headless because no display was found (not because machine.conf
// or a test chose it): nobody can see a window, so programs tell their message boxes on stderr.
PLATFORM_API bool noDisplay();

// An event loop of a toolkit that must keep running while its thread waits for messages (Qt's). Set
// for that thread, the queue's waits (GetMessage, WaitMessage, waitAnsweringSent) run it instead of
// blocking, and whatever makes a message available to the thread calls wake().
class PLATFORM_API EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs the toolkit's events until woken or until the deadline (absolute, clock ms; INT64_MAX: none).
    virtual void wait(std::int64_t deadline) = 0;
    // Any thread, possibly with the model's lock held: must not call back into the window layer.
    virtual void wake() = 0;
};
// Sets the event loop of the calling thread (nullptr: plain waits) and returns the previous one.
PLATFORM_API std::shared_ptr<EventLoop> setThreadEventLoop(std::shared_ptr<EventLoop> loop);
// The calling thread's event loop, or null; takes no lock.
PLATFORM_API EventLoop* currentThreadEventLoop();

// Reading the model (any thread).
PLATFORM_API std::optional<WindowInfo> windowInfo(HWND hwnd);
// All windows, parents before their children, in creation order.
PLATFORM_API std::vector<WindowInfo> windows();
PLATFORM_API std::vector<HWND> children(HWND parent);
PLATFORM_API std::vector<TrayIcon> trayIcons();
// The focus within `topLevel`: the window that has its thread's focus when it is `topLevel` or lies
// within it; while another window of the thread has it, the control `topLevel` gives it back to when
// activated; else null.
PLATFORM_API HWND focusOf(HWND topLevel);
// The first shown top-level window with this caption, or null.
PLATFORM_API HWND findTopLevel(const std::string& caption);
// The text colour a control is drawn with: asks its parent with WM_CTLCOLOR* on the owner's thread;
// CLR_INVALID when that thread does not answer within two seconds.
PLATFORM_API COLORREF textColor(HWND control);
// Dialog base units of a template font, as the platform takes them: cx from the average width of
// "A".."Z" and "a".."z", cy the font's height (both in pixels per 4 x 8 dialog units), measured by
// the backend in force.
PLATFORM_API SIZE dialogBaseUnits(const std::string& fontName = "MS Sans Serif", int fontSize = 8);
// Dialog template units to pixels for the base units of the templates' font (8-point "MS Sans Serif").
PLATFORM_API int unitsToPixelsX(int units);
PLATFORM_API int unitsToPixelsY(int units);

// Input, as a person gives it: posted to the owner thread's queue and carried out there.
// Each returns false (nothing posted) when the target is no window, or not shown or enabled.
namespace input {
PLATFORM_API bool click(HWND control);
// Types characters into an edit (replacing its text first when `replace`).
PLATFORM_API bool type(HWND edit, const std::string& text, bool replace);
// Chooses row `index` of a combo box, or tab `index` of a tab control.
PLATFORM_API bool choose(HWND control, int index);
// One step of an up-down control's arrows: +1 up, -1 down.
PLATFORM_API bool spin(HWND updown, int delta);
// A key press (VK_RETURN, VK_ESCAPE, VK_TAB, 'A' ...) to the focused window of `topLevel`'s thread;
// with `shift`, Shift is held meanwhile (Shift+Tab moves the focus back), with `control` Ctrl
// (Ctrl+Tab changes the page of a property sheet), with `alt` Alt (Alt+letter: a mnemonic).
PLATFORM_API bool key(HWND topLevel, UINT virtualKey, bool shift = false, bool control = false,
                      bool alt = false);
// The close box of a top-level window.
PLATFORM_API bool close(HWND topLevel);
PLATFORM_API bool minimize(HWND topLevel);
// A minimised window brought back (the task bar, the window manager).
PLATFORM_API bool restore(HWND topLevel);
PLATFORM_API bool trayDoubleClick(HWND hwnd, UINT id);
} // namespace input

// Dialog templates: data in dialog units. Known class names: "BUTTON", "STATIC", "EDIT",
// "COMBOBOX", "SysListView32", "msctls_updown32", "SysTabControl32".
struct ControlTemplate {
    int id = 0;
    std::string className;
    std::string text;
    DWORD style = 0; // WS_CHILD is implied; WS_VISIBLE is not
    int x = 0, y = 0, cx = 0, cy = 0;
    DWORD exStyle = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string fontName = "MS Sans Serif";
    int fontSize = 8;
    std::vector<ControlTemplate> controls;
};

// A control's text as drawn: "&x" marks x as the control's mnemonic (drawn underlined), "&&" is one "&".
PLATFORM_API std::string withoutMnemonic(const std::string& text);
// The character a text marks as its mnemonic, as written (not case-folded); 0 when it has none.
PLATFORM_API char mnemonicOf(const std::string& text);

// Registers (or replaces) the template of resource number `tmpl.id` for this process.
PLATFORM_API void registerDialogTemplate(DialogTemplate tmpl);
PLATFORM_API const DialogTemplate* findDialogTemplate(int id);
// Creates a dialog from a template held by the caller (property sheets build theirs at run time).
PLATFORM_API HWND createDialogIndirect(const DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param);
// Runs a modal loop for an already created dialog until EndDialog; disables the owner meanwhile.
PLATFORM_API INT_PTR runModalLoop(HWND dialog);

// Registers an icon resource of a program; LoadIconA(any, MAKEINTRESOURCE(id)) then finds it.
PLATFORM_API void registerIcon(int id, const std::string& name);
// One size of an icon's picture: the lines of an XPM image, static data of the program as its
// resource files are.
using IconPicture = const char* const*;
// Registers an icon resource with its picture in one or more sizes; a backend that draws icons
// takes the size nearest to where it shows them. The name stays what automation reports.
PLATFORM_API void registerIcon(int id, const std::string& name, std::vector<IconPicture> pictures);
// The name of an icon handle ("hand", "exclamation", a registered name), empty when unknown.
PLATFORM_API std::string iconName(HICON icon);
// The pictures registered with an icon handle; empty for the system's icons and names alone.
PLATFORM_API std::vector<IconPicture> iconPictures(HICON icon);
// The face, height and weight of a font handle.
PLATFORM_API std::optional<LOGFONTA> fontInfo(HFONT font);

// A thread's hook before a message is translated and dispatched by a loop of the window layer
// (the framework's PreTranslateMessage). Returns true when it consumed the message.
using PreTranslateHook = std::function<bool(MSG&)>;
// Sets the calling thread's hook and returns the previous one.
PLATFORM_API PreTranslateHook setPreTranslateHook(PreTranslateHook hook);
// Runs the calling thread's hook when it has one, else the dialog manager of the message's
// top-level dialog. Returns true when the message has been handled and must not be dispatched.
PLATFORM_API bool preTranslate(MSG& msg);

// Messages sent to this thread from others are answered while `pred` is false (a thread that
// waits for another which may be sending to it). Returns pred() at the deadline (absolute, clock ms).
PLATFORM_API bool waitAnsweringSent(const std::function<bool()>& pred, std::int64_t deadline);

// Automation: the window tree served on a Unix socket of the machine, <machine>/ui-<pid>.sock.
PLATFORM_API bool startAutomation();
PLATFORM_API void stopAutomation();
// Only removes the automation socket's name, for a process about to be ended by a signal's default
// action: no thread is joined, no lock of the server is taken.
PLATFORM_API void removeAutomationSocket();
PLATFORM_API std::filesystem::path automationSocketPath();
// The reply line the server gives to one request line (without the newlines).
PLATFORM_API std::string automationAnswer(const std::string& requestLine);

} // namespace platform::ui
