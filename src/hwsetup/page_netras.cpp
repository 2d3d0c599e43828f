#include "page_netras.h"

#include "host_addresses.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr const char* kSection = "NETRAS";
constexpr int kEnable = 1084, kThrowGroup = 1094, kList = 1000, kPort = 1001, kFilter = 1095, kServer1 = 1096,
              kServer2 = 1097, kPowerInterval = 1098;
constexpr int kStoredCount = 14; // "NoLog" (14) is the monitor's and never written here
// "PowerInterval" (15) came later: a store without it means the default, as the monitor reads it.
constexpr int kPowerIntervalIndex = 15;
constexpr int kLoopback = 0x7F000001;
} // namespace

CZR_PropertyPageNetRas::CZR_PropertyPageNetRas() : CZR_SetupPage(150), m_pfnLocalAddresses(LocalHostAddresses) {
    OnCheckBox(kEnable, &m_bEnable, [this] { UpdateControls(); });
    OnCheckBox(kFilter, &m_bFilter, [this] { UpdateControls(); });
    const std::pair<int, int*> boxes[] = {{1085, &m_bVolt}, {1088, &m_bDIn},   {1093, &m_bDOut}, {1086, &m_bFan},
                                          {1089, &m_bLed},  {1091, &m_bReset}, {1087, &m_bTemp}, {1092, &m_bErr}};
    for (const auto& [id, flag] : boxes) OnCheckBox(id, flag);
    HandleCommand(kServer1, [this] { m_nServer1 = AddressValue(ItemText(kServer1)); }, EN_CHANGE);
    HandleCommand(kServer2, [this] { m_nServer2 = AddressValue(ItemText(kServer2)); }, EN_CHANGE);
    HandleCommand(kPort, [this] { m_nPort = static_cast<UINT>(std::strtoul(ItemText(kPort), nullptr, 10)); },
                  EN_CHANGE);
    HandleCommand(
        kPowerInterval,
        [this] { m_nPowerInterval = static_cast<UINT>(std::strtoul(ItemText(kPowerInterval), nullptr, 10)); },
        EN_CHANGE);
    HandleCommand(kList, [this] { OnInterfaceChange(); }, CBN_SELCHANGE);
    HandleShowWindow([this](BOOL bShow, UINT nStatus) {
        OnShowWindow(bShow, nStatus);
        if (bShow) UpdateControls();
    });
    if (LoadSettings() != 0) {
        m_bEnable = m_bLed = m_bDIn = m_bDOut = m_bErr = m_bFan = m_bReset = m_bTemp = m_bVolt = m_bFilter = 0;
        m_nInterface = 0;
        m_nPort = 8000;
        m_nServer1 = m_nServer2 = 0;
    }
}

int* CZR_PropertyPageNetRas::FlagOf(int index) {
    switch (index) {
    case 0: return &m_bEnable;
    case 1: return &m_bVolt;
    case 2: return &m_bFan;
    case 3: return &m_bTemp;
    case 4: return &m_bDIn;
    case 5: return &m_bDOut;
    case 6: return &m_bLed;
    case 7: return &m_bReset;
    case 8: return &m_bErr;
    case 11: return &m_bFilter;
    default: return nullptr;
    }
}

// Indexes 9, 12 and 13 are addresses. Null sends the callers on to FlagOf, so no index may appear
// in both.
std::uint32_t* CZR_PropertyPageNetRas::AddressOf(int index) {
    switch (index) {
    case 9: return &m_nInterface;
    case 12: return &m_nServer1;
    case 13: return &m_nServer2;
    default: return nullptr;
    }
}

int CZR_PropertyPageNetRas::LoadSettings() {
    m_nPowerInterval = static_cast<UINT>(ReadPowerInterval());
    return LoadValues(kSection, kStoredCount, [this](CZR_Registry* reg, int i) { TakeValue(reg, i); });
}

void CZR_PropertyPageNetRas::TakeValue(CZR_Registry* reg, int index) {
    if (index == 10) m_nPort = static_cast<UINT>(std::strtoul(reg->m_szValue, nullptr, 10));
    else if (std::uint32_t* a = AddressOf(index)) *a = AddressValue(reg->m_szValue);
    else if (int* flag = FlagOf(index)) reg->GetRegBuffChk(flag);
}

void CZR_PropertyPageNetRas::PutValue(CZR_Registry* reg, int index) {
    if (index == 10) {
        CString text;
        text.Format("%u", m_nPort);
        SetRegBuffText(reg, text);
    } else if (std::uint32_t* a = AddressOf(index)) {
        SetRegBuffText(reg, AddressText(*a).c_str());
    } else if (int* flag = FlagOf(index)) {
        reg->SetRegBuffChk(*flag);
    }
}

void CZR_PropertyPageNetRas::SaveSettings() {
    SaveValues(kSection, kStoredCount, [this](CZR_Registry* reg, int i) {
        PutValue(reg, i);
        return true;
    });
    CZR_Registry reg(kSection);
    reg.SetRegAccessKey(kSection, kPowerIntervalIndex);
    CString text;
    text.Format("%u", m_nPowerInterval);
    SetRegBuffText(&reg, text);
    reg.Write();
}

int CZR_PropertyPageNetRas::IsChanged() {
    // "NoLog" (index 14) only has to be there.
    return ValuesChanged(kSection, kStoredCount + 1, [this](CZR_Registry* reg, int i) {
        if (i == 10) return std::strtoul(reg->m_szValue, nullptr, 10) != m_nPort;
        if (std::uint32_t* a = AddressOf(i)) return AddressValue(reg->m_szValue) != *a;
        int* flag = FlagOf(i);
        return flag && FlagDiffers(reg, *flag);
    }) || ReadPowerInterval() != m_nPowerInterval;
}

void CZR_PropertyPageNetRas::DoDataExchange(CDataExchange* pDX) {
    CZR_SetupPage::DoDataExchange(pDX);
    DDX_Control(pDX, kServer2, m_editServer2);
    DDX_Control(pDX, kServer1, m_editServer1);
    DDX_Control(pDX, kList, m_listInterface);
    DDX_Check(pDX, kEnable, m_bEnable);
    DDX_Check(pDX, 1089, m_bLed);
    DDX_Check(pDX, 1088, m_bDIn);
    DDX_Check(pDX, 1093, m_bDOut);
    DDX_Check(pDX, 1092, m_bErr);
    DDX_Check(pDX, 1086, m_bFan);
    DDX_Check(pDX, 1091, m_bReset);
    DDX_Check(pDX, 1087, m_bTemp);
    DDX_Check(pDX, 1085, m_bVolt);
    DDX_Check(pDX, kFilter, m_bFilter);
    DDX_Text(pDX, kPort, m_nPort);
    DDV_MinMaxUInt(pDX, m_nPort, 1, 65535);
    DDX_Text(pDX, kPowerInterval, m_nPowerInterval);
    DDV_MinMaxUInt(pDX, m_nPowerInterval, 0, NETRAS_POWER_INTERVAL_MAX);
    if (!pDX->m_bSaveAndValidate) FillControls();
}

void CZR_PropertyPageNetRas::FillControls() {
    m_listInterface.ResetContent();
    m_listInterface.AddString("[Auto]");
    m_bAutoEntry = 1;
    std::vector<std::uint32_t> addresses;
    int walked = 0;
    if (m_pfnLocalAddresses && m_pfnLocalAddresses(&addresses)) {
        for (std::uint32_t a : addresses) {
            ++walked;
            if (a == static_cast<std::uint32_t>(kLoopback)) continue;
            int row = m_listInterface.AddString(AddressText(a).c_str());
            if (row >= 0 && a == m_nInterface) m_listInterface.SetCurSel(row);
        }
    }
    if (walked > 1) {
        int autoRow = m_listInterface.FindStringExact(-1, "[Auto]");
        if (autoRow >= 0) m_listInterface.DeleteString(static_cast<UINT>(autoRow));
        m_bAutoEntry = 0;
    }
    // No row matched the stored interface, for instance because the host no longer has that
    // address. The first row is selected and m_nInterface is replaced to agree with it; if the
    // list is empty, the text stays empty and gives 0.
    if (m_listInterface.GetCurSel() < 0) {
        m_listInterface.SetCurSel(0);
        if (m_bAutoEntry == 1) {
            m_nInterface = 0;
        } else {
            CString first;
            if (m_listInterface.GetCount() > 0) m_listInterface.GetLBText(0, first);
            m_nInterface = AddressValue(first);
        }
    }
    if (m_nServer1 != 0) m_editServer1.SetWindowText(AddressText(m_nServer1).c_str());
    if (m_nServer2 != 0) m_editServer2.SetWindowText(AddressText(m_nServer2).c_str());
}

void CZR_PropertyPageNetRas::OnInterfaceChange() {
    int sel = m_listInterface.GetCurSel();
    // Below 1 covers both the first row and -1 for no selection; either one means automatic
    // choice, stored as 0.
    if (m_bAutoEntry == 1 && sel < 1) {
        m_nInterface = 0;
        return;
    }
    CString text;
    if (sel >= 0) m_listInterface.GetLBText(sel, text);
    m_nInterface = AddressValue(text);
}

void CZR_PropertyPageNetRas::UpdateControls() {
    // From the "Throw device" group on, in creation order: 14 controls follow Enable, the next 4
    // (the two server addresses with their labels) need the filter as well, the last 2 (the power
    // interval with its label) Enable alone.
    HWND group = ::GetDlgItem(m_hWnd, kThrowGroup);
    std::vector<HWND> kids = platform::ui::children(m_hWnd);
    auto it = std::find(kids.begin(), kids.end(), group);
    for (int i = 0; it != kids.end() && i < 20; ++it, ++i) {
        bool filtered = i >= 14 && i < 18;
        ::EnableWindow(*it, m_bEnable != 0 && (!filtered || m_bFilter != 0));
    }
}
