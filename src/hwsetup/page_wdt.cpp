/*
 * Keeps a timeout of 5 to 255, a set of action flags and a popup text in step with one registry
 * section and a property page. The constructor wires the controls and loads the members. Typing
 * updates the timeout, while leaving the edit or the page runs CheckTimeout, which corrects a bad
 * entry; m_bErrorShown is shared by both paths so that one mistake gives one message.
 * UpdateControls works out the greying from the members, with Shutdown and Restart ruling each
 * other out.
 */
#include "page_wdt.h"

#include <cstdlib>

namespace {
constexpr const char* kSection = "WDT";
constexpr int kTimeoutEdit = 1043;
constexpr int kSpin = 1029;
constexpr int kEnable = 1036, kAction = 1063, kLed = 1038, kBuzzer = 1039, kPopup = 1040, kShutdown = 1041,
              kRestart = 1044, kText = 1042;
constexpr int kDOut[4] = {1154, 1155, 1156, 1157};
constexpr int kValueCount = 13;
} // namespace

CZR_PropertyPageWDT::CZR_PropertyPageWDT() : CZR_SetupPage(129) {
    OnCheckBox(kLed, &m_bLed);
    OnCheckBox(kEnable, &m_bEnable, [this] { UpdateControls(0); });
    OnCheckBox(kBuzzer, &m_bBuzzer);
    OnCheckBox(kPopup, &m_bPopup, [this] { UpdateControls(3); });
    OnCheckBox(kShutdown, &m_bShutdown, [this] { UpdateControls(2); });
    OnCheckBox(kRestart, &m_bRestart, [this] { UpdateControls(1); });
    for (int i = 0; i < 4; ++i) OnCheckBox(kDOut[i], &m_bDOut[i]);
    HandleCommand(kTimeoutEdit, [this] {
        // The first change comes from the page filling the edit, not from the user.
        if (m_bFirstChange) {
            m_bFirstChange = 0;
            return;
        }
        // Text that is no number gives 0, which CheckTimeout later treats as too low.
        m_nTimeout = static_cast<int>(::GetDlgItemInt(m_hWnd, kTimeoutEdit, nullptr, FALSE));
    }, EN_CHANGE);
    HandleCommand(kTimeoutEdit, [this] { OnTimeoutKillFocus(); }, EN_KILLFOCUS);
    HandleCommand(kTimeoutEdit, [this] {
        // Coming back to the edit arms the message again, so the next bad entry is reported.
        if (m_bErrorShown == 1) m_bErrorShown = 0;
    }, EN_SETFOCUS);
    OnEditText(kText, &m_strPopedit);
    HandleShowWindow([this](BOOL bShow, UINT nStatus) { OnShow(bShow, nStatus); });
    if (LoadSettings() != 0) {
        m_strPopedit.Empty();
        m_bLed = m_bBuzzer = m_bShutdown = m_bRestart = m_bPopup = m_bEnable = 0;
        for (int& d : m_bDOut) d = 0;
        m_nTimeout = 5;
    }
}

// Index 11 is no flag and gives null, although it lies between Shutdown at 10 and Restart at 12.
int* CZR_PropertyPageWDT::FlagOf(int index) {
    switch (index) {
    case 0: return &m_bEnable;
    case 2: return &m_bLed;
    case 3: return &m_bBuzzer;
    case 4: return &m_bPopup;
    case 6: case 7: case 8: case 9: return &m_bDOut[index - 6];
    case 10: return &m_bShutdown;
    case 12: return &m_bRestart;
    default: return nullptr;
    }
}

int CZR_PropertyPageWDT::LoadSettings() {
    return LoadValues(kSection, kValueCount, [this](CZR_Registry* reg, int i) { TakeValue(reg, i); });
}

void CZR_PropertyPageWDT::TakeValue(CZR_Registry* reg, int index) { TakeMember(reg, index); }

void CZR_PropertyPageWDT::PutValue(CZR_Registry* reg, int index) { PutMember(reg, index, kSection); }

void CZR_PropertyPageWDT::SaveSettings() {
    SaveValues(kSection, kValueCount, [this](CZR_Registry* reg, int i) {
        PutValue(reg, i);
        return true;
    });
}

int CZR_PropertyPageWDT::IsChanged() {
    return ValuesChanged(kSection, kValueCount, [this](CZR_Registry* reg, int i) { return MemberDiffers(reg, i); });
}

int CZR_PropertyPageWDT::CheckTimeout(int* pnValue) {
    // Before the page's window exists the member is the entry.
    int value = m_hWnd ? static_cast<int>(::GetDlgItemInt(m_hWnd, kTimeoutEdit, nullptr, FALSE)) : m_nTimeout;
    // The caller gets the entry as it was typed, before any correction.
    if (pnValue) *pnValue = value;
    if (4 < value && value < 256) return 1;
    // A bad entry moves to the nearer limit: 300 becomes 255, while 3 or an empty edit (read as 0)
    // becomes 5. The result is still 0, so the caller knows that the entry was wrong.
    int corrected = value > 4 ? 255 : 5;
    // With a window only the edit is rewritten; its change notification then brings the number
    // into m_nTimeout.
    if (m_hWnd) SetDlgItemText(kTimeoutEdit, corrected == 255 ? "255" : "5");
    else m_nTimeout = corrected;
    return 0;
}

void CZR_PropertyPageWDT::ShowTimeoutError() {
    SetupErrorBox(GetParent(), "Please entry an integer between 5 and 255", " ");
    // When the focus returns to the edit, the EN_SETFOCUS handler clears m_bErrorShown.
    if (m_hWnd) GotoDlgCtrl(GetDlgItem(kTimeoutEdit));
}

void CZR_PropertyPageWDT::OnTimeoutKillFocus() {
    int value = 0;
    int valid = CheckTimeout(&value);
    // The raw entry may be passed because the spin control limits a position to its range: 300
    // ends at 255, like the corrected text.
    m_spinTimeout.SetPos(value);
    if (!valid && m_bErrorShown == 0) {
        // Marked before the box opens, since the box moves the focus and could otherwise lead to a
        // second message.
        m_bErrorShown = 1;
        ShowTimeoutError();
    }
}

BOOL CZR_PropertyPageWDT::OnKillActive() {
    // The page's own check goes first: it corrects the entry, so the platform's range check that
    // follows does not report the same entry a second time.
    int value = 0;
    if (!CheckTimeout(&value) && m_bErrorShown == 0) {
        m_bErrorShown = 1;
        ShowTimeoutError();
        // FALSE keeps the page active so that the user sees the corrected entry. If the message
        // was already shown, the base check runs on the corrected value instead.
        return FALSE;
    }
    return CZR_SetupPage::OnKillActive();
}

void CZR_PropertyPageWDT::DoDataExchange(CDataExchange* pDX) {
    CZR_SetupPage::DoDataExchange(pDX);
    DDX_Control(pDX, kSpin, m_spinTimeout);
    DDX_Control(pDX, kTimeoutEdit, m_editTimeout);
    DDX_Text(pDX, kTimeoutEdit, m_nTimeout);
    // These limits also stand in CheckTimeout, its message and the spin range in OnShow, and have
    // to change together.
    DDV_MinMaxInt(pDX, m_nTimeout, 5, 255);
    DDX_Check(pDX, kLed, m_bLed);
    DDX_Check(pDX, kBuzzer, m_bBuzzer);
    DDX_Check(pDX, kShutdown, m_bShutdown);
    DDX_Check(pDX, kRestart, m_bRestart);
    DDX_Check(pDX, kPopup, m_bPopup);
    DDX_Check(pDX, kEnable, m_bEnable);
    for (int i = 0; i < 4; ++i) DDX_Check(pDX, kDOut[i], m_bDOut[i]);
    DDX_Text(pDX, kText, m_strPopedit);
    DDV_MaxChars(pDX, m_strPopedit, 50);
}

// The reason names the box that changed: 0 Enable, 1 Restart, 2 Shutdown, 3 Popup. Apart from 0,
// the branches do not look at m_bEnable.
void CZR_PropertyPageWDT::UpdateControls(int reason) {
    auto set = [this](std::initializer_list<int> ids, BOOL enable) {
        for (int id : ids) EnableItem(id, enable);
    };
    auto douts = [&](BOOL enable) { set({kDOut[0], kDOut[1], kDOut[2], kDOut[3]}, enable); };
    switch (reason) {
    case 0:
        if (m_bEnable != 1) {
            set({kTimeoutEdit, kLed, kShutdown, kAction, kBuzzer, kRestart, kPopup, kText}, FALSE);
            douts(FALSE);
            break;
        }
        set({kTimeoutEdit, kAction, kShutdown}, TRUE);
        douts(TRUE);
        // If both are ticked, Shutdown wins: its own box stays usable and Restart is greyed with
        // the other actions.
        if (m_bShutdown == 1) {
            set({kBuzzer, kLed, kRestart, kPopup, kText}, FALSE);
        } else if (m_bRestart == 1) {
            set({kBuzzer, kLed, kShutdown, kPopup, kText}, FALSE);
            // Greyed while Enable was off; left grey, a ticked Restart could never be unticked.
            EnableItem(kRestart, TRUE);
        } else {
            set({kShutdown, kBuzzer, kLed, kRestart, kPopup}, TRUE);
            // The list above leaves the text out because it also depends on Popup.
            EnableItem(kText, m_bPopup == 1);
        }
        break;
    case 1:
        if (m_bRestart == 1) {
            set({kShutdown, kBuzzer, kPopup, kText, kLed}, FALSE);
            douts(FALSE);
        } else {
            set({kShutdown, kLed, kBuzzer, kPopup}, TRUE);
            EnableItem(kText, m_bPopup == 1);
            douts(TRUE);
        }
        break;
    // The outputs are left alone here, so they stay usable together with a shutdown.
    case 2:
        if (m_bShutdown == 1) {
            set({kRestart, kBuzzer, kLed, kPopup, kText}, FALSE);
        } else {
            set({kRestart, kBuzzer, kLed, kPopup}, TRUE);
            EnableItem(kText, m_bPopup == 1);
        }
        break;
    case 3: EnableItem(kText, m_bPopup == 1); break;
    default: break;
    }
}

void CZR_PropertyPageWDT::OnShow(BOOL bShow, UINT nStatus) {
    OnShowWindow(bShow, nStatus);
    if (!bShow) return;
    if (m_bShutdown == 1) UpdateControls(2);
    else if (m_bRestart == 1) UpdateControls(1);
    else if (m_bPopup == 0) UpdateControls(3);
    // A separate test, not part of the chain above: with Enable off it also greys the ticked
    // Shutdown or Restart box, which the earlier calls leave usable.
    if (m_bEnable == 0) UpdateControls(0);
    // The range goes first because a position is limited to the range in force when it is set.
    m_spinTimeout.SetRange(5, 255);
    m_spinTimeout.SetPos(m_nTimeout);
}
