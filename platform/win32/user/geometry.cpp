// Rectangles, frames and the screen, from the backend's frame metrics.
#include "model.h"

#include "platform/guard.h"

#include <windows.h>

using namespace platform::ui;
using namespace platform::ui::detail;

// The stored rectangle of a child is relative to its parent's client area, so screenRect first
// adds the parents' origins. An unknown or destroyed window gives FALSE and leaves the output
// untouched.
WIN32_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT r) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    if (!w || !r) return FALSE;
    *r = screenRect(*w);
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT r) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    if (!w || !r) return FALSE;
    RECT f = frameOf(*w);
    // Only the size matters here, so the stored rectangle serves without conversion to the screen.
    // A window 100 wide with a frame of 4 at each side has a client width of 92; one smaller than
    // its frame gets 0, not a negative size.
    LONG cw = (w->rect.right - w->rect.left) - f.left - f.right;
    LONG ch = (w->rect.bottom - w->rect.top) - f.top - f.bottom;
    *r = RECT{0, 0, cw > 0 ? cw : 0, ch > 0 ? ch : 0};
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT p) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    if (!w || !p) return FALSE;
    POINT o = clientOrigin(*w);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT p) try {
    std::lock_guard lock(state().mutex);
    Window* w = find(hWnd);
    if (!w || !p) return FALSE;
    POINT o = clientOrigin(*w);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) try {
    std::lock_guard lock(state().mutex);
    // A null window stands for the screen, whose origin is (0, 0).
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = find(from);
        if (!w) return 0;
        a = clientOrigin(*w);
    }
    if (to) {
        Window* w = find(to);
        if (!w) return 0;
        b = clientOrigin(*w);
    }
    // With origins (100, 50) and (30, 20) the shift is (70, 30), so point (5, 5) becomes (75, 35).
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed as two 16-bit halves, x low and y high; a shift of -1 is stored as
    // 0xFFFF.
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI SetWindowPos(HWND hWnd, HWND after, int X, int Y, int cx, int cy, UINT flags) try {
    bool resized = false, moved = false;
    {
        // The lock covers only the change to the model. ShowWindow and SendMessageA below must run
        // without it, since the mutex is not recursive and a window procedure may call back into
        // this API.
        std::lock_guard lock(state().mutex);
        Window* w = find(hWnd);
        if (!w) return FALSE;
        // This copy keeps the old size and position for both tests, while the resize builds on the
        // rectangle already moved. From {10, 10, 110, 60}, a move to (20, 30) with size 200 by 80
        // gives {20, 30, 120, 80}, then {20, 30, 220, 110}.
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE) && (X != r.left || Y != r.top)) {
            w->rect = RECT{X, Y, X + (r.right - r.left), Y + (r.bottom - r.top)};
            moved = true;
        }
        if (!(flags & SWP_NOSIZE) && (cx != r.right - r.left || cy != r.bottom - r.top)) {
            w->rect.right = w->rect.left + cx;
            w->rect.bottom = w->rect.top + cy;
            resized = true;
        }
        if (!(flags & SWP_NOZORDER)) {
            if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    if (moved || resized) notify(hWnd, Change::Geometry);
    if (resized) {
        RECT rc{};
        GetClientRect(hWnd, &rc);
        // WM_SIZE carries the client size, not the window size, so it is read back after the
        // change. A move alone sends no WM_SIZE.
        SendMessageA(hWnd, WM_SIZE, IsIconic(hWnd) ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    }
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) try {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL, DWORD exStyle) try {
    if (!r) return FALSE;
    // frameOf reads nothing but the two style fields, so a blank window with these styles is
    // enough. A frame of 3 and a caption of 20 turn {0, 0, 200, 100} into {-3, -23, 203, 103}.
    Window probe;
    probe.style = style;
    probe.exStyle = exStyle;
    RECT f = frameOf(probe);
    r->left -= f.left;
    r->top -= f.top;
    r->right += f.right;
    r->bottom += f.bottom;
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API int WINAPI GetSystemMetrics(int index) try {
    FrameMetrics m = metrics();
    switch (index) {
    case SM_CXSCREEN: return m.screenWidth;
    case SM_CYSCREEN: return m.screenHeight;
    case SM_CYCAPTION: return m.captionHeight;
    case SM_CXBORDER: return m.borderX;
    case SM_CYBORDER: return m.borderY;
    case SM_CXDLGFRAME: return m.dlgFrameX;
    case SM_CYDLGFRAME: return m.dlgFrameY;
    case SM_CXFRAME: return m.sizeFrameX;
    case SM_CYFRAME: return m.sizeFrameY;
    case SM_CXICON:
    case SM_CYICON: return m.iconSize;
    case SM_CXSMICON:
    case SM_CYSMICON: return m.smallIconSize;
    default: return 0;
    }
}
WIN32_CATCH(0)

WIN32_API BOOL WINAPI SetRect(LPRECT r, int l, int t, int rt, int b) try {
    if (!r) return FALSE;
    *r = RECT{l, t, rt, b};
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) try {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
WIN32_CATCH(FALSE)

WIN32_API BOOL WINAPI PtInRect(const RECT* r, POINT p) try {
    // Right and bottom edges lie outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10).
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
WIN32_CATCH(FALSE)
