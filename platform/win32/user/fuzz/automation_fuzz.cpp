// Any request line gets a JSON reply and never takes the program down.
#include "platform/ui.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HWND window = [] {
        platform::ui::DialogTemplate t;
        t.id = 1;
        t.caption = "Fuzz";
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        t.cx = 50;
        t.cy = 20;
        t.controls = {{1, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP, 1, 1, 20, 10},
                      {2, "EDIT", "", WS_VISIBLE | WS_TABSTOP, 1, 12, 20, 8}};
        platform::ui::registerDialogTemplate(t);
        return CreateDialogParamA(nullptr, MAKEINTRESOURCEA(1), nullptr, nullptr, 0);
    }();
    (void)window;
    std::string reply = platform::ui::automationAnswer(std::string(reinterpret_cast<const char*>(data), size));
    if (reply.empty() || reply.front() != '{') __builtin_trap();
    // Input the request made stays in this thread's queue; drain it as the program's loop would.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    return 0;
}
