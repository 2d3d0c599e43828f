// The Remote RAS page: the server switch, the status groups passed on, interface, port, filter
// and the wait between a station's power requests.
#pragma once

#include "setup_page.h"

#include <cstdint>
#include <vector>

class CZR_PropertyPageNetRas : public CZR_SetupPage {
public:
    CZR_PropertyPageNetRas();

    int LoadSettings() override;
    void SaveSettings() override;
    int IsChanged() override;
    void PutValue(CZR_Registry* reg, int index);
    void TakeValue(CZR_Registry* reg, int index);
    void UpdateControls();

    CEdit m_editServer2;
    CEdit m_editServer1;
    CComboBox m_listInterface;
    int m_bEnable = 0;
    int m_bLed = 0;
    int m_bDIn = 0;
    int m_bDOut = 0;
    int m_bErr = 0;
    int m_bFan = 0;
    int m_bReset = 0;
    int m_bTemp = 0;
    int m_bVolt = 0;
    int m_bFilter = 0;
    UINT m_nPort = 8000;
    UINT m_nPowerInterval = NETRAS_POWER_INTERVAL_DEFAULT; // seconds, "PowerInterval"
    std::uint32_t m_nServer1 = 0;
    std::uint32_t m_nServer2 = 0;
    std::uint32_t m_nInterface = 0;
    int m_bAutoEntry = 0;

    // Where the local addresses come from; a test puts its own machine's addresses here.
    bool (*m_pfnLocalAddresses)(std::vector<std::uint32_t>*);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void FillControls();
    void OnInterfaceChange();
    int* FlagOf(int index) override;
    std::uint32_t* AddressOf(int index);
};
