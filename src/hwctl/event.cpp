// The error-action engine: which action fires for which item, in which order, with which record.
#include "hwctl/event.h"
#include "hwctl/items.h"
#include "hwctl/registry.h"

#include <cstring>

namespace {

bool is(LPCSTR section, const char* name) { return std::strcmp(section, name) == 0; }

using Accessor = int (CZR_Registry::*)(const char*);

// A value as the engine's record decisions see it: a failed read keeps the text of the previous one.
int flagOf(CZR_Registry& reg, Accessor accessor, const char* section) {
    (reg.*accessor)(section);
    // Starts at 0, so the result stays 0 if GetRegBuffChk leaves it alone.
    int flag = 0;
    reg.GetRegBuffChk(&flag);
    return flag;
}

// A value as the actions see it: only a successful read of "1" counts.
int switchedOn(CZR_Registry& reg, Accessor accessor, const char* section) {
    if ((reg.*accessor)(section) != ERROR_SUCCESS) return 0;
    int flag = 0;
    reg.GetRegBuffChk(&flag);
    return flag;
}

} // namespace

// The m_Dout members take output numbers 1 to 4. Their constructors and that of m_Alarm drive the
// driver, so creating an engine already switches the LED and the outputs off. BuzzerStartFlag is
// shared by the whole process: clearing it here also ends a buzzer window another engine started,
// at its next tick.
CZR_Event::CZR_Event()
    : RecordedFlags{}, m_pPopup(nullptr), m_pBeep(nullptr), m_Dout0(1), m_Dout1(2), m_Dout2(3), m_Dout3(4),
      m_nBuzzerDone{}, m_nPopupDone{}, m_nShutdownDone{}, m_bPopupCreated(0) {
    BuzzerStartFlag = 0;
}

CZR_Event::~CZR_Event() {
    delete m_pPopup;
    delete m_pBeep;
}

// For each action the record comes before the action: the test for "not fired yet" reads the same
// flag that the action then sets, so after the action no record would be written. Codes are a base
// per action plus the item: item 3 gives 0x103 for the LED, 0x203 for the buzzer and 0x303 for the
// popup.
int CZR_Event::ChkEvent(int state, int EventNo) {
    const char* section = CZR_ItemSection(EventNo);
    if (!*section) return 0;
    CZR_Registry reg(section);
    if (flagOf(reg, &CZR_Registry::GetRegFlag, section) != 1) return 0;
    // The order of these reads matters: a failed read of the event flag sees the "1" just read
    // from GetRegFlag, so the item then records.
    int e = flagOf(reg, &CZR_Registry::GetRegEventFlag, section);
    int f = flagOf(reg, &CZR_Registry::GetRegFlag, section);
    bool recording = e == 1 && f == 1;
    bool mirror = is(section, "MIRROR");

    if (!mirror) {
        if (recording && flagOf(reg, &CZR_Registry::GetRegLed, section) == 1 && m_Alarm.ChkAlarm(state, EventNo) == 1)
            RecordEventViewer(0x100 + EventNo);
        m_Alarm.StartAlarm(state, EventNo, section);
    }

    DoutAction* outputs[] = {&m_Dout0, &m_Dout1, &m_Dout2, &m_Dout3};
    const Accessor outputValues[] = {&CZR_Registry::GetRegDout0, &CZR_Registry::GetRegDout1,
                                     &CZR_Registry::GetRegDout2, &CZR_Registry::GetRegDout3};
    for (int k = 0; k < 4; ++k) {
        // For item 3 the outputs give 0x503, 0x603, 0x703 and 0x803.
        if (recording && flagOf(reg, outputValues[k], section) == 1 && outputs[k]->IsFree(state, EventNo) == 1)
            RecordEventViewer(0x500 + 0x100 * k + EventNo);
        outputs[k]->FireOutput(state, EventNo, section);
    }

    if (recording && flagOf(reg, &CZR_Registry::GetRegBuzzer, section) == 1 &&
        CZR_Beep::ChkBuzzer(state, m_nBuzzerDone, EventNo) == 1)
        RecordEventViewer(0x200 + EventNo);
    // This becomes the result of the whole call. It only asks for the buzzer; the window is
    // started by the StartBuzzer without arguments.
    int r = StartBuzzer(state, m_nBuzzerDone, EventNo, section);

    if (recording && flagOf(reg, &CZR_Registry::GetRegMessage, section) == 1 &&
        CZR_PopupMesbox::ChkCreate(m_nPopupDone, state, EventNo) == 1)
        RecordEventViewer(0x300 + EventNo);
    StartPopupMessage(state, m_nPopupDone, EventNo, section);

    if (recording && !mirror && !is(section, "SMART") &&
        flagOf(reg, &CZR_Registry::GetRegShutdown, section) == 1 && m_nShutdownDone[EventNo] == 0)
        RecordEventViewer(0x400 + EventNo);
    // Runs for MIRROR and SMART too, which merely get no shutdown record. It only notes the
    // request, so the rest of the pass still goes ahead.
    StartShutdown(state, m_nShutdownDone, EventNo, section);
    return r;
}

int CZR_Event::StartBuzzer(int state, int* done, int EventNo, CString section) {
    CZR_Registry reg(section);
    // An item that shuts the system down never sounds the buzzer.
    if (flagOf(reg, &CZR_Registry::GetRegShutdown, section) == 1) return 0;
    if (switchedOn(reg, &CZR_Registry::GetRegBuzzer, section) == 1 && CZR_Beep::ChkBuzzer(state, done, EventNo) == 1) {
        done[EventNo] = 1;
        return 1;
    }
    return 0;
}

void CZR_Event::StartPopupMessage(int state, int* done, int EventNo, CString section) {
    CZR_Registry reg(section);
    // An item that shuts the system down shows no popup.
    if (!is(section, "SMART") && flagOf(reg, &CZR_Registry::GetRegShutdown, section) == 1) return;
    if (switchedOn(reg, &CZR_Registry::GetRegMessage, section) != 1 || CZR_PopupMesbox::ChkCreate(done, state, EventNo) != 1)
        return;
    // Reset closes the window but keeps the object; the next popup needs a fresh one.
    if (!m_pPopup || !IsWindow(m_pPopup->GetSafeHwnd())) m_bPopupCreated = 0;
    // After a reset this replaces a popup even if its window is still open.
    if (m_bPopupCreated == 0) {
        delete m_pPopup;
        m_pPopup = new CZR_PopupMesbox(AfxGetMainWnd());
        m_pPopup->Create();
        m_bPopupCreated = 1;
    }
    m_pPopup->MakPopupMessageDialog(EventNo, section);
    if (m_pPopup->GetSafeHwnd()) ShowWindow(m_pPopup->GetSafeHwnd(), SW_SHOW);
    done[EventNo] = 1;
}

int CZR_Event::StartShutdown(int, int* done, int EventNo, CString section) {
    CZR_Registry reg(section);
    if (switchedOn(reg, &CZR_Registry::GetRegShutdown, section) == 1 && done[EventNo] == 0) {
        done[EventNo] = 1;
        SetShutdownStartFlag(1);
        return 1;
    }
    return 0;
}

int CZR_Event::StartBuzzer() {
    if (m_pBeep) {
        delete m_pBeep;
        // Without this the check below would refuse the restart, as the flag is still 1 from the
        // previous start.
        BuzzerStartFlag = 0;
    }
    m_pBeep = new CZR_Beep(nullptr);
    if (BuzzerStartFlag != 0) return 0;
    // Set before the window exists, because a tick that finds the flag cleared destroys the
    // window.
    SetBuzzerStartFlag(1);
    m_pBeep->Create();
    return 1;
}

// The request stays at 1 after the run, so another call would shut down again until
// SetShutdownStartFlag(0).
int CZR_Event::StartShutdown() {
    if (m_Shutdown.m_nShutdownStart != 1) return 0;
    m_Shutdown.RunShutdown();
    return 1;
}

void CZR_Event::SetBuzzerStartFlag(int flag) { BuzzerStartFlag = flag; }

void CZR_Event::SetShutdownStartFlag(int flag) { m_Shutdown.m_nShutdownStart = flag; }

// A pending shutdown request, BuzzerStartFlag and the kept records survive the reset.
void CZR_Event::ClearEventFlag() {
    m_Alarm.ClearAlarmFlag();
    m_Dout0.ResetOutput();
    m_Dout1.ResetOutput();
    m_Dout2.ResetOutput();
    m_Dout3.ResetOutput();
    std::memset(m_nBuzzerDone, 0, sizeof m_nBuzzerDone);
    std::memset(m_nPopupDone, 0, sizeof m_nPopupDone);
    std::memset(m_nShutdownDone, 0, sizeof m_nShutdownDone);
    m_bPopupCreated = 0;
}
