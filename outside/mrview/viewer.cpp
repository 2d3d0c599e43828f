/*
 * Shows the mirror array and disk states in a dialog whose template is built in memory. The
 * constructor sets that template and the timer handler, so both are ready before the window
 * exists. Creating the dialog runs OnInitDialog, which fills the values once and starts the timer;
 * each tick then comes back to Refresh, which reads the states anew.
 */
#include "viewer.h"

namespace mrview {

namespace {
constexpr UINT_PTR kRefreshTimer = 1;

platform::ui::DialogTemplate viewerTemplate() {
    platform::ui::DialogTemplate t;
    t.caption = kCaption;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER;
    t.cx = 200;
    t.cy = 104;
    auto label = [](const char* text, int y) {
        return platform::ui::ControlTemplate{0xFFFF, "STATIC", text, WS_VISIBLE | SS_LEFT, 7, y, 60, 8};
    };
    // SS_NOPREFIX shows an ampersand in a value as it is, not as an underline mark.
    auto value = [](int id, int y) {
        return platform::ui::ControlTemplate{id, "STATIC", "", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 72, y, 121, 8};
    };
    t.controls = {label("Mirror System:", 8),  value(kIdArray, 8),   label("Master Disk:", 22), value(kIdMaster, 22),
                  label("Slave Disk:", 36),    value(kIdSlave, 36),  label("Active Disk:", 50), value(kIdActive, 50),
                  label("Updated:", 64),       value(kIdUpdated, 64),
                  {IDCANCEL, "BUTTON", "Close", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 143, 82, 50, 14}};
    return t;
}
} // namespace

CMirrorViewDlg::CMirrorViewDlg() {
    m_indirect = viewerTemplate();
    HandleTimer([this](UINT_PTR id) {
        if (id == kRefreshTimer) Refresh();
    });
}

BOOL CMirrorViewDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Filled before the timer starts, as the first tick comes a second later and the values would
    // be blank until then.
    Refresh();
    SetTimer(kRefreshTimer, 1000);
    return TRUE;
}

void CMirrorViewDlg::Refresh() {
    MirrorTexts t = reader_.read();
    SetDlgItemText(kIdArray, t.array.c_str());
    SetDlgItemText(kIdMaster, t.master.c_str());
    SetDlgItemText(kIdSlave, t.slave.c_str());
    SetDlgItemText(kIdActive, t.active.c_str());
    SetDlgItemText(kIdUpdated, CTime::GetCurrentTime().Format("%Y/%m/%d %H:%M:%S"));
}

} // namespace mrview
