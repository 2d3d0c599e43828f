// Template 129: the Watchdog Timer page.
#include "templates/templates.h"

#include <commctrl.h>

using namespace setup_style;

// Builds the Watchdog page, which has the timeout entry with its spin button and the "OS Restart"
// box besides the usual actions.
platform::ui::DialogTemplate WdtPageTemplate() {
    platform::ui::DialogTemplate t;
    t.id = 129;
    t.caption = "Watchdog Timer";
    t.style = kPage;
    t.cx = 230;
    t.cy = 184;
    // UDS_AUTOBUDDY ties the spin button to the control created just before it, so row 1029 must
    // directly follow the edit 1043. UDS_SETBUDDYINT then writes the position into that edit, and
    // UDS_WRAP carries on at the other end of the range. The range itself is not part of the
    // template.
    constexpr DWORD kSpin = WS_VISIBLE | UDS_WRAP | UDS_ARROWKEYS | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_NOTHOUSANDS |
                            UDS_ALIGNRIGHT;
    t.controls = {
        {kNoId, "BUTTON", "Watchdog Timer", kGroup, 10, 10, 209, 154},
        {1036, "BUTTON", "Enable", kCheck, 20, 25, 35, 10},
        {kNoId, "STATIC", "Timeout Sec", kLabel, 30, 40, 48, 10},
        {1043, "EDIT", "", kEdit, 80, 40, 40, 14},
        {1029, "msctls_updown32", "", kSpin, 118, 40, 7, 14},
        {1063, "BUTTON", "Error Action", kGroup, 15, 55, 201, 99},
        {1154, "BUTTON", "DOUT0", kCheck, 30, 70, kCheckCx, kCheckCy},
        {1155, "BUTTON", "DOUT1", kCheck, 30, 85, kCheckCx, kCheckCy},
        {1156, "BUTTON", "DOUT2", kCheck, 30, 100, kCheckCx, kCheckCy},
        {1157, "BUTTON", "DOUT3", kCheck, 30, 115, kCheckCx, kCheckCy},
        {1039, "BUTTON", "Buzzer", kCheck, 90, 70, kCheckCx, kCheckCy},
        {1040, "BUTTON", "PopupMessage", kCheck, 90, 85, kCheckCx, kCheckCy},
        {1038, "BUTTON", "LED", kCheck, 90, 100, kCheckCx, kCheckCy},
        {1041, "BUTTON", "OS Shutdown", kCheck, 150, 70, kCheckCx, kCheckCy},
        {1044, "BUTTON", "OS Restart", kCheck, 150, 85, kCheckCx, kCheckCy},
        {1042, "EDIT", "", kEdit, 25, 130, 180, 14},
    };
    return t;
}
