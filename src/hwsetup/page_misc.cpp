/*
 * Keeps a single check box in step with value 0 of one registry section, using CZR_Registry
 * directly. An access key is set first, then the value passes through the object's buffer by Read
 * or Write.
 */
#include "page_misc.h"

namespace {
constexpr const char* kSection = "MISC";
constexpr int kEnable = 1045;
} // namespace

CZR_PropertyPageMisc::CZR_PropertyPageMisc() : CZR_SetupPage(135) {
    OnCheckBox(kEnable, &m_bEnable);
    // Any error code from the load leaves the switch off.
    if (LoadSettings() != 0) m_bEnable = 0;
}

int CZR_PropertyPageMisc::LoadSettings() {
    CZR_Registry reg(kSection);
    int result = reg.GetRegFlag(kSection);
    if (result != ERROR_SUCCESS) return result;
    reg.SetRegAccessKey(kSection, 0);
    result = reg.Read();
    if (result != ERROR_SUCCESS) return result;
    reg.GetRegBuffChk(&m_bEnable);
    return 0;
}

// Only "Flag": "ShutForce" belongs to the monitor and is never written here.
void CZR_PropertyPageMisc::SaveSettings() {
    CZR_Registry reg(kSection);
    reg.SetRegAccessKey(kSection, 0);
    reg.SetRegBuffChk(m_bEnable);
    reg.Write();
}

int CZR_PropertyPageMisc::IsChanged() {
    CZR_Registry reg(kSection);
    reg.SetRegAccessKey(kSection, 0);
    // An unreadable value counts as changed, so a damaged section is not reported as matching the
    // page.
    if (reg.Read() != ERROR_SUCCESS) return 1;
    return FlagDiffers(&reg, m_bEnable) ? 1 : 0;
}

void CZR_PropertyPageMisc::DoDataExchange(CDataExchange* pDX) {
    CZR_SetupPage::DoDataExchange(pDX);
    DDX_Check(pDX, kEnable, m_bEnable);
}
