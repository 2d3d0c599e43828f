// The resident memory of an idle program with one hidden window, on whichever backend its machine
// chooses: run it with ui.backend = qt and = headless and compare the two lines it prints.
#include "platform/ui.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_TIMER) PostQuitMessage(0);
    return DefWindowProcA(h, msg, w, l);
}

} // namespace

int main() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = "IdleWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "IdleWindow", "Idle", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    if (!hwnd) return 1;
    // Idle in the message loop for a moment, as a program waiting in the tray does.
    SetTimer(hwnd, 1, 300, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    std::printf("backend %s resident %ld KiB\n", platform::ui::backend().name().c_str(), residentKiB());
    DestroyWindow(hwnd);
    return 0;
}
