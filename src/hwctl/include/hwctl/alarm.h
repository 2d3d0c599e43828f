// The acoustic and the visual error action: the buzzer window and the error LED.
#pragma once

#include "hwctl/export.h"
#include "hwctl/items.h"

#include <framework/framework.h>

// 1 while the buzzer is meant to sound; one for the whole library in a process, main thread only.
extern HWCTL_API int BuzzerStartFlag;

// The invisible window of template 136 that sounds one tone at every tick of its timer while
// BuzzerStartFlag is 1, and destroys itself at the first tick after the flag was cleared.
class HWCTL_API CZR_Beep : public CDialog {
public:
    explicit CZR_Beep(CWnd* pParent = nullptr);
    ~CZR_Beep() override;

    int Create();
    // 1 when done[EventNo] is 0 and state is 1.
    static int ChkBuzzer(int state, int* done, int EventNo);
    // Clears BuzzerStartFlag; a running buzzer window ends at its next tick.
    void StopBuzzer();
    int GetStartBuzzerFlag();

    UINT_PTR m_nTimerId;
    CWnd* m_pParent;
    int m_nTemplateId;

protected:
    // The window always comes from the class's own template: the dialog's Create is not offered.
    using CDialog::Create;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR nIDEvent);
};

// The error LED (the board's RAS error output, channel 5) and the items it has been lit for.
class HWCTL_API CZR_Alarm {
public:
    // Switches the LED off.
    CZR_Alarm();
    CZR_Alarm(const CZR_Alarm&) = default;
    CZR_Alarm& operator=(const CZR_Alarm&) = default;
    virtual ~CZR_Alarm();

    // 1 when the LED has not been lit for EventNo since the last reset.
    int ChkAlarm(int state, int EventNo);
    void StartAlarm(int state, int EventNo, CString section);
    // Lights the LED when the section's "LED" reads "1"; 1 when it did.
    int SetAlarm(CString section, int EventNo);
    // LED off, every item's flag cleared.
    void ClearAlarmFlag();
    void SetAlarmParam(int channel, int level);

    int m_nFired[CZR_EVENT_COUNT];
};
