// A program that links only the window layer and shows the message box: with ui.backend = qt in its
// machine the layer loads the Qt backend itself. It prints the backend's name, serves automation,
// and exits with the box's result. Arguments, when given, are the first line and the buttons.
#include "msgbox.h"

#include "platform/ui.h"

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    msgbox::Box box;
    box.title = "Reset Message";
    box.line1 = "All error states are cleared.";
    box.line2 = "Continue?";
    box.buttons = {"OK", "Cancel"};
    if (argc > 2) {
        box.line1 = argv[1];
        box.buttons.assign(argv + 2, argv + std::min(argc, 6));
    }
    box.defaultButton = 2;
    HWND dlg = msgbox::create(box);
    if (!dlg) return 100;
    std::printf("backend %s\n", platform::ui::backend().name().c_str());
    std::fflush(stdout);
    if (!platform::ui::startAutomation()) return 101;
    ShowWindow(dlg, SW_SHOW);
    INT_PTR result = platform::ui::runModalLoop(dlg);
    platform::ui::stopAutomation();
    DestroyWindow(dlg);
    // An exit status keeps only 8 bits; the whole result goes to the output.
    std::printf("result %d\n", static_cast<int>(result));
    return static_cast<int>(result) == 5501 ? 0 : 1;
}
