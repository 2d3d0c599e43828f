// The monitor's dialog templates (in dialog units) and icons as data.
#include "templates.h"

#include "sensor_panel.h"

#include "platform/ui.h"

#include <string>

namespace {

// The monitor's pictures, at the sizes of a caption, a tray and a dialog.
#include "icons/monitor_error_16.xpm"
#include "icons/monitor_error_22.xpm"
#include "icons/monitor_error_24.xpm"
#include "icons/monitor_error_32.xpm"
#include "icons/monitor_normal_16.xpm"
#include "icons/monitor_normal_22.xpm"
#include "icons/monitor_normal_24.xpm"
#include "icons/monitor_normal_32.xpm"

using platform::ui::ControlTemplate;
using platform::ui::DialogTemplate;

constexpr int kStatic = -1; // a label nobody addresses
// Shared by the two monitor views. The notice spells out its own style because it has no minimize
// box.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kField = WS_VISIBLE | SS_CENTER | WS_BORDER;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;

// The frame takes kStatic as its id, since nothing looks it up later. Its position and size are
// independent of the controls drawn inside, so moving a group means moving its contents too.
ControlTemplate group(const char* text, int x, int y, int cx, int cy) {
    return {kStatic, "BUTTON", text, WS_VISIBLE | BS_GROUPBOX, x, y, cx, cy};
}
// A label is 8 units high and sits 1 unit below the given y, which centres it on a 10-unit field
// placed at the same y. Callers therefore pass one y for a whole row.
ControlTemplate label(int id, const std::string& text, int x, int y, int cx) {
    return {id, "STATIC", text, kLabel, x, y + 1, cx, 8};
}
// Starts with no text; the id is what lets the running monitor fill it in.
ControlTemplate field(int id, int x, int y, int cx) { return {id, "STATIC", "", kField, x, y, cx, 10}; }
// The extra bits are added to the common button style; callers use them for WS_DISABLED.
ControlTemplate button(int id, const char* text, int x, int y, DWORD extra = 0) {
    return {id, "BUTTON", text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | extra, x, y, 64, 14};
}

// Buttons are 64 wide and start 69 apart, leaving gaps of 5. Buzzer Off and Reset start disabled
// because there is nothing to silence or reset until an error is raised.
void addButtons(DialogTemplate& t, int y) {
    t.controls.push_back(button(IDC_BUZZER_OFF, "Buzzer Off", 7, y, WS_DISABLED));
    t.controls.push_back(button(IDC_RESET, "Reset", 76, y, WS_DISABLED));
    t.controls.push_back(button(IDC_MINIMIZE, "Minimize", 145, y));
    t.controls.push_back(button(IDC_CLOSE, "Close", 214, y));
}

// The list is inset 7 units at the sides, 11 at the top for the group's title and 6 at the bottom:
// a 278 by 54 group holds a list of 264 by 37.
void addSmart(DialogTemplate& t, int x, int y, int cx, int cy) {
    t.controls.push_back(group("SMART", x, y, cx, cy));
    t.controls.push_back({IDC_SMART_LIST, "SysListView32", "",
                          WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, x + 7, y + 11,
                          cx - 14, cy - 17});
}

// The "DualSafe Disk" group: four headings over one row "Status".
void addMirror(DialogTemplate& t, int x, int y, const int (&ids)[4]) {
    // The ids must come in the order of these headings, as both are taken by the same index. With
    // x at 7 the columns start at 43, 103, 163 and 223, and the last field ends at 279, inside the
    // frame's edge at 285.
    static const char* const kHeads[4] = {"Mirror System", "Active Disk", "Master Disk", "Slave Disk"};
    t.controls.push_back(group("DualSafe Disk", x, y, 278, 40));
    t.controls.push_back(label(kStatic, "Status", x + 7, y + 24, 26));
    for (int k = 0; k < 4; ++k) {
        t.controls.push_back(label(kStatic, kHeads[k], x + 36 + 60 * k, y + 11, 58));
        t.controls.push_back(field(ids[k], x + 36 + 60 * k, y + 24, 56));
    }
}

DialogTemplate userView() {
    DialogTemplate t;
    t.id = IDD_MONITOR_USER;
    t.caption = "System Monitor";
    t.style = kDialogStyle;
    t.cx = 292;
    t.cy = 232;
    t.controls.push_back(group("Voltage", 7, 7, 136, 98));
    t.controls.push_back(group("Fan", 149, 7, 136, 42));
    t.controls.push_back(group("Temperature", 149, 53, 136, 42));
    for (int i = 0; i < MONITOR_ITEMS; ++i) {
        const PanelControls& c = UserPanel(i);
        // Items 0 to 5 are voltages in the left column; 6 and 7 are fans, 8 and 9 temperatures, on
        // the right. The remainder restarts the row count for each pair: item 9 gets row 1 from y
        // 65, so it lands at 78.
        int row = i < 6 ? i : (i - 6) % 2;
        int x = i < 6 ? 14 : 156;
        int y = i < 6 ? 19 : (i < 8 ? 19 : 65);
        t.controls.push_back(label(c.label, PanelLabel(i), x, y + 13 * row, 40));
        t.controls.push_back(field(c.status, x + 44, y + 13 * row, 76));
    }
    addMirror(t, 7, 109, {1087, 1094, 1091, 1090});
    addSmart(t, 7, 153, 278, 54);
    addButtons(t, 212);
    return t;
}

DialogTemplate adminView() {
    DialogTemplate t;
    t.id = IDD_MONITOR_ADMIN;
    t.caption = "System Monitor Administrator";
    t.style = kDialogStyle;
    t.cx = 440;
    t.cy = 278;
    static const char* const kHeads[4] = {"Status", "Value", "Upper Limit", "Lower Limit"};
    t.controls.push_back(group("Voltage", 7, 7, 290, 100));
    t.controls.push_back(group("Fan", 7, 110, 290, 40));
    t.controls.push_back(group("Temperature", 7, 153, 290, 40));
    // One heading row, inside the Voltage group, serves all three sensor groups, so their fields
    // must keep the same 62-unit column step.
    for (int k = 0; k < 4; ++k) t.controls.push_back(label(kStatic, kHeads[k], 50 + 62 * k, 16, 60));
    for (int i = 0; i < MONITOR_ITEMS; ++i) {
        const PanelControls& c = AdminPanel(i);
        // Each kind counts rows from its own group's first line: item 7 is at 122 + 12 = 134, item
        // 9 at 165 + 12 = 177.
        int y = i < 6 ? 28 + 12 * i : (i < 8 ? 122 + 12 * (i - 6) : 165 + 12 * (i - 8));
        t.controls.push_back(label(c.label, PanelLabel(i), 14, y, 34));
        // Same order as kHeads above.
        const int ids[4] = {c.status, c.value, c.upper, c.lower};
        // An id of 0 marks a field the item does not have; its column stays blank and the others
        // keep their places.
        for (int k = 0; k < 4; ++k)
            if (ids[k] != 0) t.controls.push_back(field(ids[k], 50 + 62 * k, y, 58));
    }
    t.controls.push_back(group("Watchdog Timer", 303, 7, 130, 28));
    t.controls.push_back(field(IDC_WATCHDOG_STATE, 310, 18, 116));
    // The mirror group sits beside the sensors; the SMART list spans the window below them, wide
    // enough for its three columns (370 pixels).
    t.controls.push_back(group("DualSafe Disk", 303, 38, 130, 155));
    static const char* const kMirror[4] = {"Mirror System", "Active Disk", "Master Disk", "Slave Disk"};
    // These ids differ from the user view's, and follow the order of kMirror rather than rising:
    // 1063 is the Active Disk. The rows are stacked because addMirror's four columns need 278
    // units and this group has 130.
    const int mirrorIds[4] = {1060, 1063, 1061, 1062};
    for (int k = 0; k < 4; ++k) {
        t.controls.push_back(label(kStatic, kMirror[k], 310, 49 + 11 * k, 56));
        t.controls.push_back(field(mirrorIds[k], 368, 49 + 11 * k, 58));
    }
    t.controls.push_back(button(IDC_MRVIEW, "MRVIEW", 366, 174, WS_DISABLED));
    addSmart(t, 7, 197, 426, 54);
    addButtons(t, 257);
    return t;
}

// Icon and text start empty and are reached by their ids. OK is the default button, centred: (186
// - 50) / 2 = 68.
DialogTemplate notice() {
    DialogTemplate t;
    t.id = IDD_NOTICE;
    t.caption = "System Monitor";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 186;
    t.cy = 62;
    t.controls.push_back({IDC_NOTICE_ICON, "STATIC", "", WS_VISIBLE | SS_ICON, 10, 10, 20, 20});
    t.controls.push_back({IDC_NOTICE_TEXT, "STATIC", "", WS_VISIBLE | SS_LEFT, 40, 14, 136, 10});
    t.controls.push_back({IDOK, "BUTTON", "OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 68, 40, 50, 14});
    return t;
}

} // namespace

void RegisterMonitorResources() {
    platform::ui::registerDialogTemplate(userView());
    platform::ui::registerDialogTemplate(adminView());
    platform::ui::registerDialogTemplate(notice());
    // The program's own icon is the healthy monitor.
    const std::vector<platform::ui::IconPicture> normal{monitor_normal_16, monitor_normal_22,
                                                        monitor_normal_24, monitor_normal_32};
    // The same pictures go under two ids with different names, so the tray's normal icon can be
    // told from the window's by name.
    platform::ui::registerIcon(IDI_MONITOR, "hwwatch", normal);
    platform::ui::registerIcon(IDI_TRAY_NORMAL, "hwwatch-normal", normal);
    platform::ui::registerIcon(IDI_TRAY_ERROR, "hwwatch-error",
                               {monitor_error_16, monitor_error_22, monitor_error_24, monitor_error_32});
}
