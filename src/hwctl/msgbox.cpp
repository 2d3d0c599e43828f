/*
 * Shows a modal box with a caption, two lines of text and up to four buttons made at run time. The
 * template is registered during static initialisation. OnInitDialog puts the member texts into the
 * controls and builds the buttons, taking size, row, spacing and font from two placeholder buttons
 * that are then hidden. A click ends the dialog with that button's control id, so DoModal returns
 * 5500 for the first button and 5503 for the fourth. A separate helper turns a system error code
 * into readable text.
 */
#include "hwctl/msgbox.h"

namespace {

constexpr int IDD_MDLMSGBOX = 151;
constexpr int IDC_MESSAGE1 = 5001;
constexpr int IDC_MESSAGE2 = 5002;
constexpr int IDC_DUMMY1 = 1005;
constexpr int IDC_DUMMY2 = 1006;
constexpr int IDC_USERBTN1 = 5500;
// The label table, the click handlers and the cases in GetButtonPoint are written for this number;
// a fifth button needs all of them extended.
constexpr int kMaxButtons = 4;

// Template 151; the caption is always replaced at run time.
const bool g_registered = [] {
    platform::ui::DialogTemplate t;
    t.id = IDD_MDLMSGBOX;
    t.caption = "Title";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    t.cx = 234;
    t.cy = 65;
    t.controls = {
        {IDC_MESSAGE1, "STATIC", "", WS_VISIBLE | SS_CENTER, 7, 12, 208, 8},
        {IDC_MESSAGE2, "STATIC", "", WS_VISIBLE | SS_CENTER, 6, 27, 211, 8},
        {IDC_DUMMY1, "BUTTON", "DUMMY1", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 63, 44, 50, 14},
        {IDC_DUMMY2, "BUTTON", "DUMMY2", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 120, 44, 50, 14},
    };
    platform::ui::registerDialogTemplate(t);
    return true;
}();

} // namespace

CZR_MdlMsgbox::CZR_MdlMsgbox(CWnd* pParent) : CDialog(IDD_MDLMSGBOX, pParent), m_nButtonCount(0), m_nDefaultButton(0) {
    (void)g_registered;
    HandleCommand(IDC_USERBTN1 + 0, &CZR_MdlMsgbox::OnUserBtn1);
    HandleCommand(IDC_USERBTN1 + 1, &CZR_MdlMsgbox::OnUserBtn2);
    HandleCommand(IDC_USERBTN1 + 2, &CZR_MdlMsgbox::OnUserBtn3);
    HandleCommand(IDC_USERBTN1 + 3, &CZR_MdlMsgbox::OnUserBtn4);
    HandleShowWindow([this](BOOL bShow, UINT nStatus) { OnShowWindow(bShow, nStatus); });
}

CZR_MdlMsgbox::~CZR_MdlMsgbox() = default;

void CZR_MdlMsgbox::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CZR_MdlMsgbox::PostNcDestroy() { CDialog::PostNcDestroy(); }

INT_PTR CZR_MdlMsgbox::DoModal() { return CDialog::DoModal(); }

BOOL CZR_MdlMsgbox::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_MESSAGE1, m_strMessage[0]);
    SetDlgItemText(IDC_MESSAGE2, m_strMessage[1]);
    SetWindowText(m_strTitle);
    CreateVariabilityButton(m_nButtonCount, m_nDefaultButton, m_strButton[0], m_strButton[1], m_strButton[2],
                            m_strButton[3]);
    // TRUE lets the dialog manager choose the focus after this returns, which can undo the
    // SetFocus made for the default button; OnShowWindow sets it again.
    return TRUE;
}

void CZR_MdlMsgbox::CreateVariabilityButton(int count, int defaultButton, CString label1, CString label2,
                                            CString label3, CString label4) {
    RECT rcButton1{}, rcButton2{}, rcBox{};
    GetDlgItem(IDC_DUMMY1)->GetWindowRect(&rcButton1);
    GetDlgItem(IDC_DUMMY2)->GetWindowRect(&rcButton2);
    GetWindowRect(&rcBox);
    // The box has four slots: a larger count makes four buttons.
    if (count > kMaxButtons) count = kMaxButtons;
    const CString* labels[kMaxButtons] = {&label1, &label2, &label3, &label4};
    HFONT font = GetDlgItem(IDC_DUMMY1)->GetFont();
    for (int i = 0; i < count; ++i) {
        // Starting from the first placeholder keeps its top and bottom; GetButtonPoint replaces
        // only left and right.
        RECT rc = rcButton1;
        GetButtonPoint(count, i, &rc.left, &rc.right, rcBox, rcButton1, rcButton2);
        // The positions so far are screen coordinates, but a child window is created in its
        // parent's client coordinates.
        ScreenToClient(&rc);
        CButton& button = m_btnUser[i];
        if (button.m_hWnd) button.DestroyWindow();
        button.Create(*labels[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, this, static_cast<UINT>(IDC_USERBTN1 + i));
        button.SetFont(font, TRUE);
        // The default button is counted from 1, so 0 selects none.
        if (defaultButton == i + 1) {
            button.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
            GetDlgItem(IDC_USERBTN1 + i)->SetFocus();
        } else {
            button.SetButtonStyle(BS_PUSHBUTTON, TRUE);
        }
    }
    GetDlgItem(IDC_DUMMY1)->ShowWindow(SW_HIDE);
    GetDlgItem(IDC_DUMMY2)->ShowWindow(SW_HIDE);
}

// Positions are worked out from the box centre in screen coordinates. With the box at 100 to 400
// the centre is 250; buttons 50 wide and 7 apart get left edges 200 and 257 for two buttons, and
// 175, 232 and 289 for three. An invalid count or index leaves the outputs as they were.
void CZR_MdlMsgbox::GetButtonPoint(int count, int index, LONG* pLeft, LONG* pRight, RECT rcBox, RECT rcButton1,
                                   RECT rcButton2) {
    if (count < 1 || count > kMaxButtons || index < 0 || index >= count || !pLeft || !pRight) return;
    const int w = rcButton1.right - rcButton1.left;
    const int gap = rcButton2.left - rcButton1.right;
    const int c = rcBox.left + (rcBox.right - rcBox.left) / 2;
    const int h = w / 2;
    int left = 0;
    switch (count) {
    case 1: left = c - h; break;
    case 2: left = index == 0 ? c - w : c + gap; break;
    case 3: left = c - h - w + index * (w + gap); break;
    case 4: left = c - 2 * w + index * (w + gap); break;
    }
    *pLeft = left;
    *pRight = left + w;
}

void CZR_MdlMsgbox::OnUserBtn1() { EndDialog(IDC_USERBTN1 + 0); }
void CZR_MdlMsgbox::OnUserBtn2() { EndDialog(IDC_USERBTN1 + 1); }
void CZR_MdlMsgbox::OnUserBtn3() { EndDialog(IDC_USERBTN1 + 2); }
void CZR_MdlMsgbox::OnUserBtn4() { EndDialog(IDC_USERBTN1 + 3); }

void CZR_MdlMsgbox::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    // The member still holds the uncapped count, so the limit is applied again before m_btnUser is
    // indexed.
    int count = m_nButtonCount > kMaxButtons ? kMaxButtons : m_nButtonCount;
    for (int i = 0; i < count; ++i) {
        CButton& button = m_btnUser[i];
        if (!button.m_hWnd) continue;
        if (m_nDefaultButton == i + 1) {
            button.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
            GetDlgItem(IDC_USERBTN1 + i)->SetFocus();
        } else {
            button.SetButtonStyle(BS_PUSHBUTTON, TRUE);
        }
    }
}

// On an English system code 5 gives "Access is denied (5)": the trailing line break and full stop
// are stripped before the number is added. A code without a system text gives "Error" and the
// number.
CString SystemErrorText(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
    CString result;
    if (n == 0) result.Format("Error %lu", static_cast<unsigned long>(code));
    else result.Format("%s (%lu)", text, static_cast<unsigned long>(code));
    return result;
}
