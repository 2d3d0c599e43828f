// Templates 131 to 133 and 154 to 158: the common monitor page with each member's ids.
#include "templates/templates.h"

using namespace setup_style;

// The rows must stand in the order of the MONITOR_ enum, so that g_MonitorPageIds[MONITOR_FAN] is
// the Fan row. The braces hold DOUT0 to DOUT3, and the five numbers after them are Buzzer,
// PopupMessage, LED, OS Shutdown and the popup text. In the Voltage row DOUT1 is therefore 1151,
// Buzzer 1011 and the text 1014; in the Fan row DOUT2 is 1099 and DOUT3 is 1098.
const CZR_MonitorPageIds g_MonitorPageIds[MONITOR_PAGE_COUNT] = {
    {131, "VOLT", "Voltage", "Voltage Monitor", 1008, 1059, {1150, 1151, 1152, 1153}, 1011, 1012, 1010, 1013, 1014},
    // On the Fan page the DOUT ids do not follow the labels.
    {132, "FAN", "Fan", "Fan Monitor", 1001, 1058, {1003, 1097, 1099, 1098}, 1004, 1005, 1002, 1006, 1007},
    {133, "TEMP", "Temperature", "Temperature Monitor", 1015, 1060, {1146, 1147, 1148, 1149}, 1018, 1019, 1017, 1020, 1021},
    {154, "DIN0", "DIN0", "DIN0 Monitor", 1103, 1101, {1104, 1105, 1106, 1107}, 1108, 1109, 1110, 1111, 1112},
    {155, "DIN1", "DIN1", "DIN1 Monitor", 1113, 1114, {1115, 1116, 1117, 1118}, 1119, 1120, 1121, 1122, 1123},
    {156, "DIN2", "DIN2", "DIN2 Monitor", 1124, 1125, {1126, 1127, 1128, 1129}, 1130, 1131, 1132, 1133, 1134},
    {157, "DIN3", "DIN3", "DIN3 Monitor", 1135, 1136, {1137, 1138, 1139, 1140}, 1141, 1142, 1143, 1144, 1145},
    {158, "SMART", "SMART", "SMART Monitor", 1160, 1161, {1162, 1163, 1164, 1165}, 1166, 1167, 1168, 1169, 1170},
};

// Lays out one page from one row of ids. Positions and labels are the same for the whole family,
// so a change here moves a control on all eight pages.
platform::ui::DialogTemplate MonitorPageTemplate(const CZR_MonitorPageIds& ids) {
    platform::ui::DialogTemplate t;
    t.id = ids.nTemplate;
    t.caption = ids.pszCaption;
    t.style = kPage;
    t.cx = 230;
    t.cy = 184;
    // The SMART page has no shutdown action: its box is in the template but never shown.
    DWORD shutdownStyle = ids.nTemplate == 158 ? (kCheck & ~WS_VISIBLE) : kCheck;
    // The hidden shutdown box on the SMART page is still created, so a lookup of id 1169 finds a
    // control.
    t.controls = {
        {kNoId, "BUTTON", ids.pszGroup, kGroup, 10, 10, 210, 141},
        {ids.nEnable, "BUTTON", "Enable", kCheck, 20, 25, 35, 10},
        {ids.nAction, "BUTTON", "Error Action", kGroup, 15, 40, 201, 100},
        {ids.nDOut[0], "BUTTON", "DOUT0", kCheck, 30, 55, kCheckCx, kCheckCy},
        {ids.nDOut[1], "BUTTON", "DOUT1", kCheck, 30, 70, kCheckCx, kCheckCy},
        {ids.nDOut[2], "BUTTON", "DOUT2", kCheck, 30, 85, kCheckCx, kCheckCy},
        {ids.nDOut[3], "BUTTON", "DOUT3", kCheck, 30, 100, kCheckCx, kCheckCy},
        {ids.nBuzzer, "BUTTON", "Buzzer", kCheck, 90, 55, kCheckCx, kCheckCy},
        {ids.nPopup, "BUTTON", "PopupMessage", kCheck, 90, 70, kCheckCx, kCheckCy},
        {ids.nLed, "BUTTON", "LED", kCheck, 90, 85, kCheckCx, kCheckCy},
        {ids.nShutdown, "BUTTON", "OS Shutdown", shutdownStyle, 150, 55, kCheckCx, kCheckCy},
        {ids.nText, "EDIT", "", kEdit, 25, 115, 180, 14},
    };
    return t;
}
