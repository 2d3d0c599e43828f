// The LED action: one short-lived driver channel per switch of the RAS error output.
#include "hwctl/alarm.h"
#include "hwctl/registry.h"

#include "hwdev.h"

#include <cstring>

namespace {

bool validItem(int EventNo) { return EventNo >= 0 && EventNo < CZR_EVENT_COUNT; }

} // namespace

CZR_Alarm::CZR_Alarm() : m_nFired{} { ClearAlarmFlag(); }

CZR_Alarm::~CZR_Alarm() = default;

// Item numbers come from the caller; one outside the table has no flag and never fires.
int CZR_Alarm::ChkAlarm(int, int EventNo) { return validItem(EventNo) && m_nFired[EventNo] == 0 ? 1 : 0; }

void CZR_Alarm::StartAlarm(int state, int EventNo, CString section) {
    if (ChkAlarm(state, EventNo) != 1) return;
    int done = SetAlarm(section, EventNo);
    if (m_nFired[EventNo] == 0 && done == 1) m_nFired[EventNo] = 1;
}

int CZR_Alarm::SetAlarm(CString section, int) {
    CZR_Registry reg(section);
    if (reg.GetRegLed(section) != ERROR_SUCCESS) return 0;
    int on = 0;
    reg.GetRegBuffChk(&on);
    if (on != 1) return 0;
    SetAlarmParam(5, 1);
    return 1;
}

void CZR_Alarm::ClearAlarmFlag() {
    SetAlarmParam(5, 0);
    std::memset(m_nFired, 0, sizeof m_nFired);
}

void CZR_Alarm::SetAlarmParam(int channel, int level) {
    CQMX_Ioctl io;
    io.GetDrvHandle();
    io.SetRasErrOut(channel, level);
    io.CloseDrvHandle();
}
