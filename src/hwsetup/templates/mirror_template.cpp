// Template 146: the Mirror Disk page.
#include "templates/templates.h"

using namespace setup_style;

namespace {
constexpr DWORD kCentreImage = 0x0200u; // the label's text centred vertically
} // namespace

// Builds the template afresh on each call. Each control row gives id, window class, text, style,
// x, y, width and height.
platform::ui::DialogTemplate MirrorPageTemplate() {
    platform::ui::DialogTemplate t;
    t.id = 146;
    t.caption = "Mirror Disk";
    t.style = kPage;
    t.cx = 231;
    t.cy = 184;
    // Ids 1101 and 1102 are also those of the sheet's own OK and Cancel. They do not clash,
    // because a control reports to its parent, here the page, and is looked up within it. The row
    // order is the creation order and so the tab order.
    t.controls = {
        {kNoId, "BUTTON", "Mirror Monitor", kGroup, 10, 10, 209, 141},
        {1065, "BUTTON", "Enable", kCheck, 20, 25, 36, 10},
        {1158, "STATIC", "Turn off Hard Disk", kLabel | kCentreImage, 74, 24, 60, 11},
        {1159, "COMBOBOX", "", kList, 135, 23, 81, 106},
        {1066, "BUTTON", "Error Action", kGroup, 15, 40, 201, 100},
        {1100, "BUTTON", "DOUT0", kCheck, 30, 55, kCheckCx, kCheckCy},
        {1101, "BUTTON", "DOUT1", kCheck, 30, 70, kCheckCx, kCheckCy},
        {1102, "BUTTON", "DOUT2", kCheck, 30, 85, kCheckCx, kCheckCy},
        {1103, "BUTTON", "DOUT3", kCheck, 30, 100, kCheckCx, kCheckCy},
        {1072, "BUTTON", "Buzzer", kCheck, 90, 55, kCheckCx, kCheckCy},
        {1069, "BUTTON", "PopupMessage", kCheck, 90, 70, kCheckCx, kCheckCy},
        {1068, "EDIT", "", kEdit, 25, 115, 180, 14},
    };
    return t;
}
