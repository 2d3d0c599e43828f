// The window model's state: windows, thread queues, timers, tray. One lock guards all of it; it is
// never held while a window procedure, a timer procedure or the backend runs.
#pragma once

#include "platform/clock.h"
#include "platform/ui.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui::detail {

struct Window {
    HWND hwnd = nullptr;
    DWORD thread = 0;
    std::string className;
    WNDPROC proc = nullptr;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    RECT rect{}; // in the parent's client coordinates for a child, on the screen otherwise
    HWND parent = nullptr;
    bool iconic = false;
    bool destroyed = false;
    int check = 0;
    bool pressed = false;
    HFONT font = nullptr;
    HICON icon = nullptr, smallIcon = nullptr;
    LONG_PTR userData = 0;
    // dialogs
    bool dialog = false;
    DLGPROC dlgProc = nullptr;
    LONG_PTR dlgUser = 0;
    LONG_PTR dlgResult = 0;
    int defId = IDOK;
    bool ended = false;
    INT_PTR endResult = 0;
    HWND lastFocus = nullptr;
    HFONT ownedFont = nullptr;
    SIZE baseUnits{}; // of the dialog's font
    // controls
    int textLimit = 0;
    int selStart = 0, selEnd = 0;
    std::vector<std::string> items;
    std::vector<LPARAM> itemData;
    int selection = -1;
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::string>> rows;
    int low = 0, high = 100, pos = 0;
    HWND buddy = nullptr;
};

struct ThreadQueue;

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    Millis due;
    TIMERPROC proc;
};

struct ThreadQueue {
    DWORD id = 0;
    bool alive = true;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    HWND focus = nullptr;
    HWND active = nullptr;
    int answering = 0; // messages from other threads being answered now
    bool shiftDown = false; // after the Shift key messages read so far
    bool controlDown = false;
    bool altDown = false;
    PreTranslateHook hook;
};

struct Font {
    LOGFONTA info{};
};

struct State {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> order;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::map<std::string, WNDCLASSA> classes;      // by upper-case name
    std::map<std::string, std::string> classNames; // upper-case name to the name as registered
    std::vector<TrayIcon> tray;
    std::map<int, DialogTemplate> templates;
    std::map<int, std::string> iconResources;
    std::map<HICON, std::string> icons;
    std::map<std::string, std::vector<IconPicture>> iconPictures; // by name
    std::map<HFONT, Font> fonts;
    std::map<HDC, COLORREF> dcText;
    std::uintptr_t nextHandle = 0x1000;
};

State& state();
std::uintptr_t newHandle(); // with the lock held

// With the lock held:
Window* find(HWND hwnd);
std::shared_ptr<ThreadQueue> queueOf(DWORD thread);
std::shared_ptr<ThreadQueue> currentQueue(); // creates the calling thread's queue
FrameMetrics metrics();
RECT screenRect(const Window& w);       // window rectangle on the screen
POINT clientOrigin(const Window& w);    // client area origin on the screen
RECT frameOf(const Window& w);          // thickness of the frame at each side
bool shown(const Window& w);
// A person can give it input: shown, and neither it nor a parent up to its top-level window disabled.
bool takesInput(const Window& w);
// The messages a person's input arrives as; dropped when read for a window that takes no input.
bool isPersonInput(UINT msg);
HWND topLevelOf(HWND hwnd);
bool isAncestor(HWND ancestor, HWND hwnd);
void postLocked(ThreadQueue& q, HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// Wakes a thread waiting for messages, in its condition variable or in its toolkit's event loop.
void wakeLocked(ThreadQueue& q);
// The calling thread's toolkit event loop, or null.
std::shared_ptr<EventLoop> threadEventLoop();
// The backend the machine asks for (see configuredBackend), made on first use.
std::shared_ptr<Backend> chooseBackend();
// The headless backend chooseBackend made because no display was there; null otherwise.
Backend* displaylessBackend();
// The backend the process has chosen, or null before its first use. Never makes one: a toolkit's
// backend must be made on the thread that shows the windows, not on the automation server's.
std::shared_ptr<Backend> chosenBackend();

// Without the lock:
// A send that waits at most `ms` of real time, whatever the platform clock (automation must not move it).
bool sendWithRealTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, int ms, LRESULT* result);
void notify(HWND hwnd, Change change);
void notifyTray(const TrayIcon& icon, bool removed);
LRESULT callProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
std::string upper(std::string s);
void registerBuiltinClasses(State& s); // once, before any use
void copyText(const std::string& text, LPSTR buffer, int size, int* written);

// The tabs of a tab control as it draws them (lock held): client rectangles, rows, row height.
struct TabRows {
    std::vector<RECT> rects;
    int rows = 1;
    int rowHeight = 20;
};
TabRows tabRows(const Window& w);

// Internal messages of the built-in controls for input that has no message of its own.
inline constexpr UINT kInputChoose = 0x03F0; // wParam: row or tab index
inline constexpr UINT kInputType = 0x03F1;   // wParam: character
inline constexpr UINT kInputSpin = 0x03F2;   // wParam: +1 up, -1 down

} // namespace platform::ui::detail
