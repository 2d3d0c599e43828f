// Template 150: the Remote RAS page. The creation order matters: the page greys runs of it.
#include "templates/templates.h"

using namespace setup_style;

// Builds the dialog template of the Remote RAS page as plain data: id, caption, style, size and
// the rows of controls. Each call fills a new object and returns it by value, so changing one
// result leaves the next untouched. Page code reaches a control by its id; frames and labels that
// nobody addresses carry kNoId.
platform::ui::DialogTemplate NetRasPageTemplate() {
    platform::ui::DialogTemplate t;
    t.id = 150;
    t.caption = "Remote RAS";
    // kPage makes the dialog a child window with DS_CONTROL, so it can sit inside the sheet and
    // take part in its keyboard navigation.
    t.style = kPage;
    t.cx = 230;
    t.cy = 210;
    // A row gives id, class, text, style, then x, y, width and height. The frame 1094 spans x 15
    // to 215, so the last column fits: 150 + 58 = 208.
    t.controls = {
        {kNoId, "BUTTON", "Remote RAS", kGroup, 10, 10, 210, 179},
        {1084, "BUTTON", "Enable", kCheck, 20, 25, 35, 10},
        {1094, "BUTTON", "Throw device", kGroup, 15, 40, 200, 65},
        {1085, "BUTTON", "Voltage", kCheck, 30, 55, kCheckCx, kCheckCy},
        {1088, "BUTTON", "DIN", kCheck, 30, 70, kCheckCx, kCheckCy},
        {1093, "BUTTON", "DOUT", kCheck, 30, 85, kCheckCx, kCheckCy},
        {1086, "BUTTON", "Fan", kCheck, 90, 55, kCheckCx, kCheckCy},
        {1089, "BUTTON", "LED", kCheck, 90, 70, kCheckCx, kCheckCy},
        {1091, "BUTTON", "Reset Port", kCheck, 90, 85, kCheckCx, kCheckCy},
        {1087, "BUTTON", "Temperature", kCheck, 150, 55, kCheckCx, kCheckCy},
        {1092, "BUTTON", "Error Events", kCheck, 150, 70, kCheckCx, kCheckCy},
        {kNoId, "STATIC", "Interface", kLabel, 25, 110, 56, 8},
        {1000, "COMBOBOX", "", kList, 25, 120, 92, 48},
        {kNoId, "STATIC", "Port No", kLabel, 120, 120, 36, 8},
        {1001, "EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_RIGHT, 160, 120, 31, 12},
        {1095, "BUTTON", "Server Filter", kCheck, 25, 145, 60, 11},
        {kNoId, "STATIC", "IP Address 1", kLabel, 85, 145, 43, 8},
        {1096, "EDIT", "", kEdit, 130, 145, 62, 12},
        {kNoId, "STATIC", "IP Address 2", kLabel, 85, 165, 43, 8},
        {1097, "EDIT", "", kEdit, 130, 165, 62, 12},
        {kNoId, "STATIC", "Power Interval (s)", kLabel, 90, 26, 82, 8},
        {1098, "EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_RIGHT, 175, 24, 31, 12},
    };
    return t;
}
