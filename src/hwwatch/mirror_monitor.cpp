// The mirror disk monitor: the "DualSafe Disk" group, the mirror error and disk standby.
#include "monitor_dlg.h"

#include "templates.h"

#include <cstdlib>

namespace {

// Control ids of one view's mirror group; ShowMirrorState picks the set for its view once and uses
// it throughout.
struct MirrorControls {
    int array, master, slave, active;
};

const MirrorControls kUserMirror = {1087, 1091, 1090, 1094};
const MirrorControls kAdminMirror = {1060, 1061, 1062, 1063};

const char* ArrayText(int st) {
    switch (st) {
    case 0: return "Good";
    case 1: return "No Device";
    case 2: return "Un Config";
    case 3: return "ReBuild";
    case 4: return "Reduced";
    case 5: return "Dead";
    default: return "Error";
    }
}

// The text of a member disk; null when the field keeps its text.
const char* DiskText(int type, int state) {
    switch (type) {
    case 1: return "CD-ROM";
    case 255: return "No Device";
    case 254: return "Unknown Device";
    case 0: return state == 0 ? "Good" : state == 1 ? "No Device" : state == 2 ? "Broken" : "Error";
    default: return nullptr;
    }
}

} // namespace

void CMonitorDlg::SetMirrorField(int id, const char* text) {
    if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

// Redraws the group for the starting view and from MirrorCheck on each pass, and tells the driver
// of a new mirror fault. It sets m_bIdeErrSignalled but leaves the clearing to MirrorCheck and
// OnReset.
void CMonitorDlg::ShowMirrorState(int view) {
    const MirrorControls& c = view ? kAdminMirror : kUserMirror;
    // Without a controller there is nothing to ask: the group says so.
    if (!m_bSmiDriver) {
        for (int id : {c.array, c.master, c.slave, c.active}) {
            SetMirrorField(id, "Disable");
            if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
        }
        return;
    }
    int st = 0;
    if (m_SmiIoctl.GetSmiAryStatus(&st) != 1) return;
    int type[2] = {0, 0}, state[2] = {0, 0}, read[2] = {0, 0};
    // Each member is read by itself: when one read fails, read[d] is not 1 and only that field
    // keeps its old text.
    for (int d = 0; d < 2; ++d) read[d] = m_SmiIoctl.GetSmiDevStatus(d, &type[d], &state[d]);

    CWnd* mrview = view ? GetDlgItem(IDC_MRVIEW) : nullptr;
    if (st == 0) {
        SetMirrorField(c.array, "Good");
        SetMirrorField(c.master, "Good");
        SetMirrorField(c.slave, "Good");
        if (mrview) mrview->EnableWindow(FALSE);
        SetMirrorField(c.active, "Both");
    } else {
        SetMirrorField(c.array, ArrayText(st));
        const int ids[2] = {c.master, c.slave};
        for (int d = 0; d < 2; ++d)
            if (const char* t = read[d] == 1 ? DiskText(type[d], state[d]) : nullptr) SetMirrorField(ids[d], t);
        if (mrview) {
            // With the array not good, the viewer is offered only if both members answered with
            // state 0, for instance during a rebuild (st 3).
            bool membersGood = read[0] == 1 && read[1] == 1 && state[0] == 0 && state[1] == 0;
            mrview->EnableWindow(membersGood ? TRUE : FALSE);
            if (!membersGood) GetDlgItem(IDC_BUZZER_OFF)->EnableWindow(TRUE);
        }
        // The flag lets the driver hear of a lasting fault once, not on every pass.
        if (m_bIdeErrSignalled == 0) {
            m_Ioctl.SetIdeErr(1);
            m_bIdeErrSignalled = 1;
        }
        int active = -1;
        if (m_SmiIoctl.GetSmiActiveDrive(&active) == 1 && (active == 0 || active == 1))
            SetMirrorField(c.active, active == 0 ? "Master" : "Slave");
    }
    for (int id : {c.active, c.array, c.master, c.slave})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
}

void CMonitorDlg::MirrorCheck(int view, int* buzzer) {
    int st = 0;
    // A pass in which the controller does not answer shows and raises nothing.
    if (m_SmiIoctl.GetSmiAryStatus(&st) != 1) return;
    // Status 0 withdraws the driver signal just once. The error state and the event-log mark of
    // item 16 stay until OnReset.
    if (st == 0) {
        if (m_bIdeErrSignalled == 1) {
            m_Ioctl.SetIdeErr(0);
            m_bIdeErrSignalled = 0;
        }
        ShowMirrorState(view);
        return;
    }
    ShowMirrorState(view);
    RaiseError(16, "MIRROR", buzzer);
}

// Counts passes without disk access and sends the standby command once the limit is used up. With
// limit 300, idle passes 1 to 300 raise the count to 300 and pass 301 sends the command, about
// five minutes at one pass a second.
void CMonitorDlg::DiskStandbyControl() {
    unsigned long limit = 300;
    DWORD major = m_osVersion.dwMajorVersion;
    if (major == 4) {
        CZR_Registry reg("MIRROR");
        // strtoul gives 0 for text that does not start with a number, and 0 turns standby off
        // below; a failed read keeps 300.
        if (reg.GetRegTurnoff("MIRROR") == ERROR_SUCCESS) limit = std::strtoul(reg.m_szValue, nullptr, 10);
    } else if (major == 5) {
        CZR_Registry reg;
        reg.GetRegHdPowerCfg(&limit);
    }
    if (limit == 0 && (major == 4 || major == 5)) {
        m_nDiskIdleCount = 0;
        return;
    }
    int accessed = 1;
    // A failed query counts as an access, so a missing answer restarts the count instead of
    // bringing standby closer.
    if (m_SmiIoctl.GetSmiAccessStatus(&accessed) != 1 || accessed != 0) {
        m_nDiskIdleCount = 0;
        return;
    }
    if (m_nDiskIdleCount < limit) {
        ++m_nDiskIdleCount;
        return;
    }
    m_nDiskIdleCount = 0;
    m_SmiIoctl.SetSmiDevStandby(0);
}
