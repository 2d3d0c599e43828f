// The Remote Reset page: one switch for the remote-reset input.
#pragma once

#include "setup_page.h"

class CZR_PropertyPageMisc : public CZR_SetupPage {
public:
    CZR_PropertyPageMisc();

    int LoadSettings() override;
    void SaveSettings() override;
    int IsChanged() override;

    int m_bEnable = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
