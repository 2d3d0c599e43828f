// The sensor panel: setup, limits, present values and error marks of the ten sensors.
#include "sensor_panel.h"

#include "templates.h"

#include <cstdio>

namespace {

// Indexed by item number. This view shows just label and status, hence the zeros for value, upper
// and lower.
const PanelControls kUser[MONITOR_ITEMS] = {
    {1069, 1078, 0, 0, 0}, {1070, 1079, 0, 0, 0}, {1071, 1080, 0, 0, 0}, {1073, 1082, 0, 0, 0},
    {1074, 1083, 0, 0, 0}, {1097, 1098, 0, 0, 0}, {1085, 1086, 0, 0, 0}, {1066, 1075, 0, 0, 0},
    {1067, 1076, 0, 0, 0}, {1068, 1077, 0, 0, 0},
};

// Items 6 and 7 lack an upper limit, 8 and 9 a lower one. The two tables reuse ids for different
// fields: 1066 is the upper limit of item 5 here but the label of item 7 in the user view, so an
// id means something only together with its view.
const PanelControls kAdmin[MONITOR_ITEMS] = {
    {1003, 1006, 1007, 1010, 1011}, {1005, 1012, 1013, 1014, 1015}, {1008, 1016, 1017, 1018, 1019},
    {1032, 1024, 1025, 1026, 1027}, {1033, 1028, 1029, 1030, 1031}, {1069, 1068, 1067, 1066, 1065},
    {1034, 1036, 1037, 0, 1039},    {1035, 1040, 1041, 0, 1043},    {1042, 1048, 1049, 1050, 0},
    {1046, 1052, 1053, 1054, 0},
};

// "CPU" occurs as a voltage, a fan and a temperature; the group frame around the label tells them
// apart.
const char* const kLabels[MONITOR_ITEMS] = {"+3.3V", "+5V", "+12V", "-12V", "CPU",
                                            "VIT",   "CPU", "Power", "System", "CPU"};

// Millivolts as volts with two decimals.
void FormatVolt(char* text, size_t size, int millivolts) { std::snprintf(text, size, "%.2f", millivolts * 0.001); }

} // namespace

// The index is not checked here or in the next two functions; callers keep it within 0 to
// MONITOR_ITEMS - 1.
const PanelControls& UserPanel(int item) { return kUser[item]; }
const PanelControls& AdminPanel(int item) { return kAdmin[item]; }
const char* PanelLabel(int item) { return kLabels[item]; }

namespace {

// Skips id 0 and controls the dialog lacks. Enabling the field undoes an earlier WriteDisabled.
void ShowText(CWnd& dlg, int id, const char* text) {
    if (id == 0) return;
    if (CWnd* c = dlg.GetDlgItem(id)) {
        c->SetWindowText(text);
        c->EnableWindow(TRUE);
    }
}

void WriteDisabled(CWnd& dlg, int id, const char* text) {
    if (id == 0) return;
    if (CWnd* c = dlg.GetDlgItem(id)) {
        c->SetWindowText(text);
        c->EnableWindow(FALSE);
    }
}

void EnableLabel(CWnd& dlg, int id, BOOL enable) {
    if (CWnd* c = dlg.GetDlgItem(id)) c->EnableWindow(enable);
}

} // namespace

// Has to run before ShowItemLimits and ShowItemValue, which skip an item by the flag set here.
// Returns the driver's result, or 0 for an item out of range; when the read fails, flag and fields
// stay as they were.
int CMonitorDlg::ShowItemSetup(int i, int view) {
    if (i < 0 || i >= MONITOR_ITEMS) return 0;
    int v = 0;
    int r = m_Ioctl.GetMonitorSetup(i, &v);
    if (r != 1) return r;
    // Only a setup value of 1 means monitored; any other disables the item.
    m_nItemDisabled[i] = v != 1 ? 1 : 0;
    const PanelControls& c = view ? AdminPanel(i) : UserPanel(i);
    if (v == 1) {
        EnableLabel(*this, c.label, TRUE);
        ShowText(*this, c.status, "No Error");
        return r;
    }
    EnableLabel(*this, c.label, FALSE);
    WriteDisabled(*this, c.status, "Disable");
    if (view) {
        // Only the fields the item has: fans have no upper limit, temperatures no lower one.
        WriteDisabled(*this, c.upper, "Disable");
        WriteDisabled(*this, c.lower, "Disable");
        WriteDisabled(*this, c.value, "Disable");
    }
    return r;
}

// Writes to the administrator view's ids whatever view is open, so it belongs to that view: in the
// user view, the upper limit of item 5 would land on the label of item 7.
int CMonitorDlg::ShowItemLimits(int i) {
    if (i < 0 || i >= MONITOR_ITEMS || m_nItemDisabled[i]) return 0;
    const PanelControls& c = AdminPanel(i);
    char text[32];
    int upper = 0, lower = 0, r = 0;
    if (IsVoltItem(i)) {
        r = m_Ioctl.GetVoltParam(i, &upper, &lower);
        if (r == 1) {
            // The limits arrive in millivolts: 3300 is shown as "3.30". One buffer serves both, so
            // the upper limit is shown before the lower is formatted.
            FormatVolt(text, sizeof text, upper);
            ShowText(*this, c.upper, text);
            FormatVolt(text, sizeof text, lower);
            ShowText(*this, c.lower, text);
        }
    } else if (IsFanItem(i)) {
        r = m_Ioctl.GetFanParam(i, &lower);
        if (r == 1) {
            std::snprintf(text, sizeof text, "%d", lower);
            ShowText(*this, c.lower, text);
        }
    } else {
        r = m_Ioctl.GetTempParam(i, &upper);
        if (r == 1) {
            std::snprintf(text, sizeof text, "%d", upper);
            ShowText(*this, c.upper, text);
        }
    }
    return r;
}

int CMonitorDlg::ShowItemValue(int i) {
    if (i < 0 || i >= MONITOR_ITEMS || m_nItemDisabled[i]) return 0;
    int value = 0, r = 0;
    char text[32];
    if (IsVoltItem(i)) {
        r = m_Ioctl.GetCurrentVolt(i, &value);
        FormatVolt(text, sizeof text, value);
    } else if (IsFanItem(i)) {
        r = m_Ioctl.GetCurrentFan(i, &value);
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        r = m_Ioctl.GetCurrentTemp(i, &value);
        std::snprintf(text, sizeof text, "%d", value);
    }
    // After a failed read the text holds a formatted 0, which is not shown; the last good value
    // stays. As with the limits, the id is the administrator view's.
    if (r == 1) ShowText(*this, AdminPanel(i).value, text);
    return r;
}

void CMonitorDlg::MarkItemError(int i, int ev, int view) {
    if (ev != 1) return;
    // The watchdog's number lies beyond the sensors, so it is handled before the range check would
    // drop it.
    if (i == 15) {
        // The user view has no watchdog field.
        if (view) ShowText(*this, IDC_WATCHDOG_STATE, "Error");
        return;
    }
    if (i < 0 || i >= MONITOR_ITEMS) return;
    // The mark stays until something else writes the field, as ShowItemSetup does with "No Error".
    ShowText(*this, view ? AdminPanel(i).status : UserPanel(i).status, "Error");
}

void CMonitorDlg::ShowWatchdogState(int state) {
    // The user view's template has no watchdog field.
    if (!IsAdminMode()) return;
    if (CWnd* c = GetDlgItem(IDC_WATCHDOG_STATE)) c->SetWindowText(state ? "Count Down" : "Stop");
}
