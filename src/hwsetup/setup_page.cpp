/*
 * Moves setting values between a section of the settings store and the members of a page, and
 * holds small control and message box helpers. LoadValues, SaveValues and ValuesChanged each step
 * one CZR_Registry buffer through the value indexes and hand it to a callback. TakeMember,
 * PutMember and MemberDiffers are the matching work for one value: they find the member by asking
 * TextOf, NumberOf and FlagOf in that order.
 */
#include "setup_page.h"

#include <cstdlib>

CZR_SetupPage::CZR_SetupPage(UINT nIDTemplate) : CPropertyPage(nIDTemplate) {
    // Pages may be made without the sheet (the page tests do), so each makes sure of its templates.
    static const bool registered = (RegisterSetupResources(), true);
    (void)registered;
}

BOOL CZR_SetupPage::OnSetActive() {
    // The first activation only clears the flag. Later ones need a window, since UpdateData works
    // on the page's controls.
    if (m_bFirstActive) m_bFirstActive = FALSE;
    else if (m_hWnd) UpdateData(FALSE);
    return CPropertyPage::OnSetActive();
}

int CZR_SetupPage::LoadValues(const char* section, int count, const std::function<void(CZR_Registry*, int)>& take) {
    CZR_Registry reg(section);
    // A failure here returns before the first take, so the members keep what they held; a failure
    // further on leaves the lower indexes already taken.
    int result = reg.GetRegFlag(section);
    if (result != ERROR_SUCCESS) return result;
    for (int i = 0; i < count; ++i) {
        reg.SetRegAccessKey(section, i);
        result = reg.Read();
        if (result != ERROR_SUCCESS) return result;
        take(&reg, i);
    }
    return 0;
}

void CZR_SetupPage::SaveValues(const char* section, int count, const std::function<bool(CZR_Registry*, int)>& put) {
    CZR_Registry reg(section);
    for (int i = 0; i < count; ++i) {
        reg.SetRegAccessKey(section, i);
        // When put returns false the stored value stays untouched.
        if (put(&reg, i)) reg.Write();
    }
}

int CZR_SetupPage::ValuesChanged(const char* section, int count,
                                 const std::function<bool(CZR_Registry*, int)>& differs) {
    CZR_Registry reg(section);
    for (int i = 0; i < count; ++i) {
        reg.SetRegAccessKey(section, i);
        // The order of the two tests matters: differs looks at the buffer, which holds this value
        // only after a read that succeeded.
        if (reg.Read() != ERROR_SUCCESS || differs(&reg, i)) return 1;
    }
    return 0;
}

void CZR_SetupPage::TakeMember(CZR_Registry* reg, int index) {
    // An index that none of the three accessors knows is ignored. Number text without leading
    // digits gives 0.
    if (CString* text = TextOf(index)) *text = reg->m_szValue;
    else if (int* number = NumberOf(index)) *number = static_cast<int>(std::strtol(reg->m_szValue, nullptr, 10));
    else if (int* flag = FlagOf(index)) reg->GetRegBuffChk(flag);
}

void CZR_SetupPage::PutMember(CZR_Registry* reg, int index, const char* section) {
    // Tested before the accessors, so a member behind index 1 would not be written.
    if (index == 1) {
        PutEventBack(reg, section);
    } else if (CString* text = TextOf(index)) {
        SetRegBuffText(reg, *text);
    } else if (int* number = NumberOf(index)) {
        CString decimal;
        decimal.Format("%d", *number);
        SetRegBuffText(reg, decimal);
    } else if (int* flag = FlagOf(index)) {
        reg->SetRegBuffChk(*flag);
    }
}

bool CZR_SetupPage::MemberDiffers(CZR_Registry* reg, int index) {
    if (CString* text = TextOf(index)) return std::strcmp(reg->m_szValue, *text) != 0;
    // Numbers are compared by value, so a stored "030" equals 30; texts must match byte for byte.
    if (int* number = NumberOf(index)) return std::strtol(reg->m_szValue, nullptr, 10) != *number;
    int* flag = FlagOf(index);
    return flag && FlagDiffers(reg, *flag);
}

void CZR_SetupPage::EnableItem(int id, BOOL enable) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

CString CZR_SetupPage::ItemText(int id) const {
    CString text;
    GetDlgItemText(id, text);
    return text;
}

void CZR_SetupPage::OnCheckBox(int id, int* flag, std::function<void()> then) {
    // The handler keeps the bare flag pointer, so the flag must live as long as the page.
    HandleCommand(static_cast<UINT>(id), [flag, then = std::move(then)] {
        CZR_CheckBtn().ChgParam(flag);
        if (then) then();
    });
}

void CZR_SetupPage::OnEditText(int id, CString* text) {
    HandleCommand(static_cast<UINT>(id), [this, id, text] { GetDlgItemText(id, *text); }, EN_CHANGE);
}

void PutEventBack(CZR_Registry* reg, const char* section) {
    int event = 0;
    // When the read fails, event stays 0 and "0" goes into the buffer.
    if (reg->GetRegEventFlag(section) == ERROR_SUCCESS) reg->GetRegBuffChk(&event);
    reg->SetRegBuffChk(event);
}

bool IsNtMajor(unsigned major, bool exact) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    // With major 5, version 6.0 passes unless exact is set.
    return exact ? info.dwMajorVersion == major : info.dwMajorVersion >= major;
}

INT_PTR SetupMessageBox(CWnd* pParent, const char* title, const char* line1, const char* line2,
                        std::initializer_list<const char*> buttons, int defaultButton) {
    CZR_MdlMsgbox box(pParent);
    box.m_strTitle = title;
    box.m_strMessage[0] = line1;
    box.m_strMessage[1] = line2;
    int n = 0;
    // The box has four captions; further ones are dropped and not counted.
    for (const char* b : buttons)
        if (n < 4) box.m_strButton[n++] = b;
    box.m_nButtonCount = n;
    box.m_nDefaultButton = defaultButton;
    return box.DoModal();
}
