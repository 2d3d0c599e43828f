// The settings sheet: twelve pages, its own OK and Cancel, the driver check before it is shown.
#pragma once

#include "hwdev.h"
#include "page_mirror.h"
#include "page_misc.h"
#include "page_monitor.h"
#include "page_netras.h"
#include "page_wdt.h"

class CZR_PropertySheet : public CPropertySheet, public CQMX_Ioctl, public CQMX_SmiIoctl {
public:
    explicit CZR_PropertySheet(CWnd* pParentWnd = nullptr);
    ~CZR_PropertySheet() override;

    // 1 when the monitoring driver is there and recent enough; otherwise tells the user, posts
    // the quit message and returns 0.
    int DriverCheck();
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnSheetOK();
    void OnSheetCancel();
    int SaveAllPages();
    int IsAnyPageChanged();

    CButton m_btnSheetOK;
    CButton m_btnSheetCancel;
    CZR_PropertyPageWDT* m_pPageWdt;
    CZR_PropertyPageVolt* m_pPageVolt;
    CZR_PropertyPageFan* m_pPageFan;
    CZR_PropertyPageTemp* m_pPageTemp;
    CZR_PropertyPageMisc* m_pPageMisc;
    CZR_PropertyPageMirror* m_pPageMirror;
    CZR_PropertyPageDIn0* m_pPageDIn0;
    CZR_PropertyPageDIn1* m_pPageDIn1;
    CZR_PropertyPageDIn2* m_pPageDIn2;
    CZR_PropertyPageDIn3* m_pPageDIn3;
    CZR_PropertyPageNetRas* m_pPageNetRas;
    CZR_PropertyPageSMART* m_pPageSmart;
    HICON m_hIcon = nullptr;

private:
    void ShowTimeoutError();
    // The entries of the page in front pass the platform's checks (the timeout is checked apart).
    bool ActivePageAccepts();
    bool m_bDriverOpen = false;
};
