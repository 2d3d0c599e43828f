// The Mirror Disk page: monitoring of the mirrored pair, its actions and the disk turn-off time.
#pragma once

#include "setup_page.h"

#include <vector>

struct TurnoffEntry {
    char szName[CZR_TURNOFF_ITEM_SIZE];
    unsigned long nTime;
};

class CZR_PropertyPageMirror : public CZR_SetupPage {
public:
    CZR_PropertyPageMirror();

    int LoadSettings() override;
    void SaveSettings() override;
    int IsChanged() override;
    void PutValue(CZR_Registry* reg, int index);
    void TakeValue(CZR_Registry* reg, int index);
    void SetMirrorFound(int found) { m_bMirrorFound = found; }
    // 1 when the power policy list was read into the combo box.
    int FillTurnoffList();
    // 0 Enable changed, 3 PopupMessage changed.
    void UpdateControls(int reason);

    int m_bBuzzer = 0;
    int m_bPopup = 0;
    CString m_strPopedit;
    int m_bEnable = 0;
    int m_bDOut[4] = {0, 0, 0, 0};
    int m_bMirrorFound = 0;
    int m_nTurnoff = 0;
    std::vector<TurnoffEntry> m_entries;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnShow(BOOL bShow, UINT nStatus);
    void OnTurnoffChange();
    int* FlagOf(int index) override;
    CString* TextOf(int index) override { return index == 5 ? &m_strPopedit : nullptr; }
    int* NumberOf(int index) override { return index == 10 ? &m_nTurnoff : nullptr; }
};
