// The sheet's OK in a process of its own, as the program's: the real pages loaded from the
// machine's store and saved through the framework's dispatch of the sheet's own OK button, or of
// Enter as a person presses it ("enter"). With a number N it dies by SIGKILL as the store's N-th
// change begins; it prints how many changes the save made when it lives to the end.
#include "sheet.h"

#include "platform/registry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long g_killAt = 0;
long g_changes = 0;

void countChange() {
    if (++g_changes == g_killAt) std::raise(SIGKILL);
}

void pump() {
    MSG m{};
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (platform::ui::preTranslate(m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

} // namespace

int main(int argc, char** argv) {
    g_killAt = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const bool enter = argc > 2 && std::strcmp(argv[2], "enter") == 0;
    CZR_PropertySheet sheet;
    if (!sheet.Create()) return 1;
    pump();
    platform::setRegistryChangeHook(countChange);
    if (enter) {
        platform::ui::input::key(sheet.m_hWnd, VK_RETURN);
        pump();
    } else {
        SendMessageA(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(1101, BN_CLICKED), 0);
    }
    std::printf("%ld\n", g_changes);
    return 0;
}
