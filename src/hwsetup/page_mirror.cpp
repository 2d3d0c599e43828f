/*
 * Keeps one registry section in step with a property page that has flags, a text and a turn-off
 * number. The constructor wires the controls to members and loads the section. Loading, saving and
 * comparing walk the same value indexes, which FlagOf, TextOf and NumberOf translate to members.
 * OnInitDialog fills a combo box from a separate policy key, and UpdateControls greys what Enable
 * and Popup rule out. SetMirrorFound has to be called before the dialog initialises, because
 * OnInitDialog decides from it what stays usable.
 */
#include "page_mirror.h"

#include <cstdlib>

namespace {
constexpr const char* kSection = "MIRROR";
constexpr const char* kPolicyKey = "SOFTWARE\\KX4810D\\MIRROR\\Policies";
constexpr int kEnable = 1065, kLabel = 1158, kList = 1159, kAction = 1066, kBuzzer = 1072, kPopup = 1069, kText = 1068;
constexpr int kDOut[4] = {1100, 1101, 1102, 1103};
constexpr int kValueCount = 11;
} // namespace

CZR_PropertyPageMirror::CZR_PropertyPageMirror() : CZR_SetupPage(146) {
    OnCheckBox(kEnable, &m_bEnable, [this] { UpdateControls(0); });
    OnCheckBox(kBuzzer, &m_bBuzzer);
    OnCheckBox(kPopup, &m_bPopup, [this] { UpdateControls(3); });
    for (int i = 0; i < 4; ++i) OnCheckBox(kDOut[i], &m_bDOut[i]);
    OnEditText(kText, &m_strPopedit);
    HandleCommand(kList, [this] { OnTurnoffChange(); }, CBN_SELCHANGE);
    HandleShowWindow([this](BOOL bShow, UINT nStatus) { OnShow(bShow, nStatus); });
    // The members already start at zero; setting them again drops anything a load took before it
    // failed.
    if (LoadSettings() != 0) {
        m_strPopedit.Empty();
        m_bBuzzer = m_bPopup = m_bEnable = 0;
        for (int& d : m_bDOut) d = 0;
        m_nTurnoff = 0;
    }
}

// The stored index decides the member: 6 to 9 are the four outputs, so index 8 gives m_bDOut[2].
// Null means that the index is no flag here; 5 belongs to TextOf and 10 to NumberOf.
int* CZR_PropertyPageMirror::FlagOf(int index) {
    switch (index) {
    case 0: return &m_bEnable;
    case 3: return &m_bBuzzer;
    case 4: return &m_bPopup;
    case 6: case 7: case 8: case 9: return &m_bDOut[index - 6];
    default: return nullptr;
    }
}

int CZR_PropertyPageMirror::LoadSettings() {
    return LoadValues(kSection, kValueCount, [this](CZR_Registry* reg, int i) { TakeValue(reg, i); });
}

void CZR_PropertyPageMirror::TakeValue(CZR_Registry* reg, int index) { TakeMember(reg, index); }

void CZR_PropertyPageMirror::PutValue(CZR_Registry* reg, int index) { PutMember(reg, index, kSection); }

void CZR_PropertyPageMirror::SaveSettings() {
    SaveValues(kSection, kValueCount, [this](CZR_Registry* reg, int i) {
        // "LED" has no control here: it goes back as stored, and is left alone when unreadable.
        if (i == 2) return reg->Read() == ERROR_SUCCESS;
        PutValue(reg, i);
        return true;
    });
}

int CZR_PropertyPageMirror::IsChanged() {
    return ValuesChanged(kSection, kValueCount, [this](CZR_Registry* reg, int i) { return MemberDiffers(reg, i); });
}

int CZR_PropertyPageMirror::FillTurnoffList() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    // The fifth argument receives the number of subkeys, which is taken as the number of policies.
    LONG info = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    RegCloseKey(key);
    if (info != ERROR_SUCCESS || count == 0) return 0;
    m_entries.assign(count, TurnoffEntry{});
    // Entries are addressed by number, not enumerated, so the subkeys have to run from 00 without
    // gaps: three of them are read as 00, 01 and 02. One unreadable entry gives up the list before
    // the combo box is touched.
    for (DWORD i = 0; i < count; ++i) {
        CString section;
        section.Format("%s\\%s\\%02d", kSection, "Policies", static_cast<int>(i));
        CZR_Registry reg(section);
        if (reg.GetRegTurnoffEntry(m_entries[i].szName, &m_entries[i].nTime) != ERROR_SUCCESS) return 0;
    }
    if (!GetDlgItem(kList)) return 0;
    SendDlgItemMessage(kList, CB_RESETCONTENT);
    for (DWORD i = 0; i < count; ++i) {
        SendDlgItemMessage(kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_entries[i].szName));
        // Row i has to stay entry i, because OnTurnoffChange uses the selected row as an index
        // into m_entries; a sorted combo box would break that. If no time equals m_nTurnoff, no
        // row is selected here.
        if (m_entries[i].nTime == static_cast<unsigned long>(m_nTurnoff)) SendDlgItemMessage(kList, CB_SETCURSEL, i);
    }
    return 1;
}

void CZR_PropertyPageMirror::OnTurnoffChange() {
    int sel = static_cast<int>(SendDlgItemMessage(kList, CB_GETCURSEL));
    // With nothing selected the combo box answers -1, and the stored time is kept.
    if (sel >= 0 && sel < static_cast<int>(m_entries.size())) m_nTurnoff = static_cast<int>(m_entries[sel].nTime);
}

BOOL CZR_PropertyPageMirror::OnInitDialog() {
    if (m_bMirrorFound == 0) {
        // Without a mirror controller there is nothing to monitor.
        CZR_Registry reg(kSection);
        // A stored "1" is switched off in the registry at once, without waiting for SaveSettings.
        // The member is cleared before the base call, which is where dialog data normally reaches
        // the controls.
        if (reg.GetRegFlag(kSection) == ERROR_SUCCESS && std::strcmp(reg.m_szValue, "1") == 0) {
            reg.SetRegBuffChk(0);
            reg.Write();
            m_bEnable = 0;
        }
    }
    CZR_SetupPage::OnInitDialog();
    // The policy key is read only if the platform check passes. Any failure in FillTurnoffList
    // hides the label and the list below.
    bool showList = IsNtMajor(4, true) && FillTurnoffList() == 1;
    if (m_bMirrorFound == 0) {
        for (int id : {kEnable, kAction, kBuzzer, kPopup, kText}) EnableItem(id, FALSE);
        showList = false;
    }
    if (!showList) {
        if (CWnd* w = GetDlgItem(kLabel)) w->ShowWindow(SW_HIDE);
        if (CWnd* w = GetDlgItem(kList)) w->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

void CZR_PropertyPageMirror::DoDataExchange(CDataExchange* pDX) {
    CZR_SetupPage::DoDataExchange(pDX);
    DDX_Check(pDX, kBuzzer, m_bBuzzer);
    DDX_Check(pDX, kPopup, m_bPopup);
    DDX_Check(pDX, kEnable, m_bEnable);
    for (int i = 0; i < 4; ++i) DDX_Check(pDX, kDOut[i], m_bDOut[i]);
    DDX_Text(pDX, kText, m_strPopedit);
    DDV_MaxChars(pDX, m_strPopedit, 50);
}

void CZR_PropertyPageMirror::UpdateControls(int reason) {
    if (reason == 0) {
        BOOL on = m_bEnable == 1;
        for (int id : {kDOut[0], kDOut[1], kDOut[2], kDOut[3], kAction, kBuzzer, kPopup}) EnableItem(id, on);
        // The text needs both switches: with Enable 1 and Popup 0 it stays grey.
        EnableItem(kText, on && m_bPopup == 1);
    } else if (reason == 3) {
        EnableItem(kText, m_bPopup == 1);
    }
}

void CZR_PropertyPageMirror::OnShow(BOOL bShow, UINT nStatus) {
    OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    // With Enable and Popup both on, nothing has to be greyed and the controls are left as they
    // are.
    if (m_bEnable == 0) UpdateControls(0);
    else if (m_bPopup == 0) UpdateControls(3);
}
