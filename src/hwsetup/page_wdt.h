// The Watchdog Timer page: the monitor page with the timeout entry and "OS Restart".
#pragma once

#include "setup_page.h"

class CZR_PropertyPageWDT : public CZR_SetupPage {
public:
    CZR_PropertyPageWDT();

    int LoadSettings() override;
    void SaveSettings() override;
    int IsChanged() override;
    void PutValue(CZR_Registry* reg, int index);
    void TakeValue(CZR_Registry* reg, int index);
    // 1 when the entry is a number from 5 to 255; otherwise corrects it and returns 0.
    int CheckTimeout(int* pnValue);
    // 0 Enable, 1 OS Restart, 2 OS Shutdown, 3 PopupMessage.
    void UpdateControls(int reason);
    BOOL OnKillActive() override;
    // Shows the timeout error and puts the focus back into the entry.
    void ShowTimeoutError();

    int m_bErrorShown = 0;
    CSpinButtonCtrl m_spinTimeout;
    CEdit m_editTimeout;
    int m_bLed = 0;
    int m_nTimeout = 5;
    int m_bBuzzer = 0;
    int m_bShutdown = 0;
    int m_bRestart = 0;
    int m_bPopup = 0;
    CString m_strPopedit;
    int m_bEnable = 0;
    int m_bDOut[4] = {0, 0, 0, 0};
    int m_bFirstChange = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnShow(BOOL bShow, UINT nStatus);
    void OnTimeoutKillFocus();
    int* FlagOf(int index) override;
    CString* TextOf(int index) override { return index == 5 ? &m_strPopedit : nullptr; }
    int* NumberOf(int index) override { return index == 11 ? &m_nTimeout : nullptr; }
};
