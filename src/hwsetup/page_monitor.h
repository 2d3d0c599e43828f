// The common monitor page: Enable and the Error Action group of one section. Voltage, Fan,
// Temperature, DIN0 to DIN3 and SMART are members of the family, differing in ids and data.
#pragma once

#include "setup_page.h"

class CZR_PropertyPageMonitor : public CZR_SetupPage {
public:
    explicit CZR_PropertyPageMonitor(const CZR_MonitorPageIds& ids);

    int LoadSettings() override;
    void SaveSettings() override;
    int IsChanged() override;
    void PutValue(CZR_Registry* reg, int index);
    void TakeValue(CZR_Registry* reg, int index);
    // 0 Enable changed, 2 OS Shutdown changed, 3 PopupMessage changed.
    void UpdateControls(int reason);

    int m_bEnable = 0;
    int m_bLed = 0;
    int m_bBuzzer = 0;
    int m_bPopup = 0;
    CString m_strPopedit;
    int m_bDOut[4] = {0, 0, 0, 0};
    int m_bShutdown = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnShow(BOOL bShow, UINT nStatus);
    void Clear();
    // Index 10 is "Shutdown" on every member but SMART, whose section has "Polling" and "Logfile".
    bool HasShutdown() const { return m_ids.nTemplate != 158; }
    int ValueCount() const { return HasShutdown() ? 11 : 12; }
    int* FlagOf(int index) override;
    CString* TextOf(int index) override { return index == 5 ? &m_strPopedit : nullptr; }

    const CZR_MonitorPageIds& m_ids;
};

class CZR_PropertyPageVolt : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageVolt() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_VOLT]) {}
};
class CZR_PropertyPageFan : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageFan() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_FAN]) {}
};
class CZR_PropertyPageTemp : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageTemp() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_TEMP]) {}
};
class CZR_PropertyPageDIn0 : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageDIn0() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_DIN0]) {}
};
class CZR_PropertyPageDIn1 : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageDIn1() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_DIN1]) {}
};
class CZR_PropertyPageDIn2 : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageDIn2() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_DIN2]) {}
};
class CZR_PropertyPageDIn3 : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageDIn3() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_DIN3]) {}
};

// SMART needs NT 4.0 or later; elsewhere the page switches it off and greys Enable.
class CZR_PropertyPageSMART : public CZR_PropertyPageMonitor {
public:
    CZR_PropertyPageSMART() : CZR_PropertyPageMonitor(g_MonitorPageIds[MONITOR_SMART]) {}

protected:
    BOOL OnInitDialog() override;
};
