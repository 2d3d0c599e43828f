/*
 * One implementation serves a family of registry-backed monitor pages that differ in an id record
 * naming the dialog template, the controls and the section. FlagOf and TextOf tie the stored
 * indexes to members for loading, saving and comparing. HasShutdown splits the family in two,
 * changing the value count, the meaning of index 10 and the greying rules. The SMART page adds a
 * platform check before its dialog initialises.
 */
#include "page_monitor.h"

// The record is kept by reference, so it has to outlive the page; the derived pages pass entries
// of g_MonitorPageIds.
CZR_PropertyPageMonitor::CZR_PropertyPageMonitor(const CZR_MonitorPageIds& ids)
    : CZR_SetupPage(static_cast<UINT>(ids.nTemplate)), m_ids(ids) {
    OnCheckBox(ids.nEnable, &m_bEnable, [this] { UpdateControls(0); });
    OnCheckBox(ids.nLed, &m_bLed);
    OnCheckBox(ids.nBuzzer, &m_bBuzzer);
    OnCheckBox(ids.nPopup, &m_bPopup, [this] { UpdateControls(3); });
    for (int i = 0; i < 4; ++i) OnCheckBox(ids.nDOut[i], &m_bDOut[i]);
    if (HasShutdown()) OnCheckBox(ids.nShutdown, &m_bShutdown, [this] { UpdateControls(2); });
    OnEditText(ids.nText, &m_strPopedit);
    HandleShowWindow([this](BOOL bShow, UINT nStatus) { OnShow(bShow, nStatus); });
    // Virtual calls made during this constructor reach this class's versions. An override of
    // LoadSettings or FlagOf in a derived page would take no part in this first load.
    if (LoadSettings() != 0) Clear();
}

void CZR_PropertyPageMonitor::Clear() {
    m_bEnable = m_bLed = m_bBuzzer = m_bPopup = m_bShutdown = 0;
    for (int& d : m_bDOut) d = 0;
    m_strPopedit.Empty();
}

int* CZR_PropertyPageMonitor::FlagOf(int index) {
    switch (index) {
    case 0: return &m_bEnable;
    case 2: return &m_bLed;
    case 3: return &m_bBuzzer;
    case 4: return &m_bPopup;
    case 6: case 7: case 8: case 9: return &m_bDOut[index - 6];
    // Without a shutdown value, indexes 10 and 11 have no member, and PutValue handles them apart.
    case 10: return HasShutdown() ? &m_bShutdown : nullptr;
    default: return nullptr;
    }
}

int CZR_PropertyPageMonitor::LoadSettings() {
    return LoadValues(m_ids.pszSection, ValueCount(), [this](CZR_Registry* reg, int i) { TakeValue(reg, i); });
}

void CZR_PropertyPageMonitor::TakeValue(CZR_Registry* reg, int index) { TakeMember(reg, index); }

void CZR_PropertyPageMonitor::PutValue(CZR_Registry* reg, int index) {
    if (HasShutdown() || index < 10) {
        // Indexes 0 to 9 take this path on each page of the family, and index 10 does so where it
        // is the shutdown flag.
        PutMember(reg, index, m_ids.pszSection);
    } else if (reg->Read() != ERROR_SUCCESS) {
        // SMART "Polling" and "Logfile" go back as stored; a damaged store gets their defaults.
        SetRegBuffText(reg, index == 10 ? "60" : "0");
    }
}

void CZR_PropertyPageMonitor::SaveSettings() {
    SaveValues(m_ids.pszSection, ValueCount(), [this](CZR_Registry* reg, int i) {
        PutValue(reg, i);
        return true;
    });
}

int CZR_PropertyPageMonitor::IsChanged() {
    return ValuesChanged(m_ids.pszSection, ValueCount(), [this](CZR_Registry* reg, int i) { return MemberDiffers(reg, i); });
}

void CZR_PropertyPageMonitor::DoDataExchange(CDataExchange* pDX) {
    CZR_SetupPage::DoDataExchange(pDX);
    DDX_Check(pDX, m_ids.nEnable, m_bEnable);
    DDX_Check(pDX, m_ids.nLed, m_bLed);
    DDX_Check(pDX, m_ids.nBuzzer, m_bBuzzer);
    DDX_Check(pDX, m_ids.nPopup, m_bPopup);
    for (int i = 0; i < 4; ++i) DDX_Check(pDX, m_ids.nDOut[i], m_bDOut[i]);
    if (HasShutdown()) DDX_Check(pDX, m_ids.nShutdown, m_bShutdown);
    DDX_Text(pDX, m_ids.nText, m_strPopedit);
    DDV_MaxChars(pDX, m_strPopedit, 50);
}

void CZR_PropertyPageMonitor::UpdateControls(int reason) {
    const CZR_MonitorPageIds& c = m_ids;
    auto actions = [&](BOOL enable) {
        EnableItem(c.nBuzzer, enable);
        EnableItem(c.nPopup, enable);
        EnableItem(c.nLed, enable);
    };
    auto douts = [&](BOOL enable) {
        EnableItem(c.nAction, enable);
        for (int id : c.nDOut) EnableItem(id, enable);
    };
    // Without a shutdown switch only Enable and Popup matter, and reason 2 changes nothing.
    if (!HasShutdown()) {
        if (reason == 0) {
            douts(m_bEnable == 1);
            actions(m_bEnable == 1);
            EnableItem(c.nText, m_bEnable == 1 && m_bPopup == 1);
        } else if (reason == 3) {
            EnableItem(c.nText, m_bPopup == 1);
        }
        return;
    }
    // Returning here keeps the shutdown rule below from enabling the actions again while Enable is
    // off.
    if (reason == 0 && m_bEnable != 1) {
        douts(FALSE);
        actions(FALSE);
        EnableItem(c.nShutdown, FALSE);
        EnableItem(c.nText, FALSE);
        return;
    }
    // No return here: switching Enable on also has to apply the shutdown rule. With Enable,
    // Shutdown and Popup all 1, the outputs and the shutdown box become usable while buzzer,
    // popup, LED and text go grey.
    if (reason == 0) {
        douts(TRUE);
        EnableItem(c.nShutdown, TRUE);
    }
    if (reason == 0 || reason == 2) {
        // A shutdown leaves no time for the buzzer, the popup or the LED.
        actions(m_bShutdown != 1);
        EnableItem(c.nText, m_bShutdown != 1 && m_bPopup == 1);
    } else if (reason == 3) {
        EnableItem(c.nText, m_bPopup == 1);
    }
}

void CZR_PropertyPageMonitor::OnShow(BOOL bShow, UINT nStatus) {
    OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    // Enable comes first because it greys the whole group; the popup test is reached only when
    // neither Enable nor Shutdown has decided.
    if (m_bEnable == 0) UpdateControls(0);
    else if (HasShutdown() && m_bShutdown == 1) UpdateControls(2);
    else if (m_bPopup == 0) UpdateControls(3);
}

BOOL CZR_PropertyPageSMART::OnInitDialog() {
    // If the platform check fails, a stored flag other than "0" is rewritten at once. Clearing
    // m_bEnable also makes OnShow grey the remaining controls through UpdateControls(0).
    if (!IsNtMajor(4, false)) {
        CZR_Registry reg("SMART");
        if (reg.GetRegFlag("SMART") == ERROR_SUCCESS && std::strcmp(reg.m_szValue, "0") != 0) {
            reg.SetRegBuffChk(0);
            reg.Write();
        }
        m_bEnable = 0;
        CZR_PropertyPageMonitor::OnInitDialog();
        EnableItem(m_ids.nEnable, FALSE);
        return TRUE;
    }
    CZR_PropertyPageMonitor::OnInitDialog();
    return TRUE;
}
