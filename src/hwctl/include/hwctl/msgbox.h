// The one message box of every program: a caption, two centred lines, one to four buttons.
#pragma once

#include <framework/framework.h>

#include "hwctl/export.h"

class HWCTL_API CZR_MdlMsgbox : public CDialog {
public:
    explicit CZR_MdlMsgbox(CWnd* pParent = nullptr);
    ~CZR_MdlMsgbox() override;

    CString m_strMessage[2];
    CString m_strButton[4];
    CString m_strTitle;
    int m_nButtonCount;
    int m_nDefaultButton;
    CButton m_btnUser[4];

    // 5500 + (k - 1) for button k; 2 for Escape or the close box; -1 when the box cannot be made.
    INT_PTR DoModal() override;
    // Creates the buttons (at most four) from the layout of template buttons 1005 and 1006.
    void CreateVariabilityButton(int count, int defaultButton, CString label1, CString label2, CString label3,
                                 CString label4);
    // The left and right edge of button `index` (0-based) of `count`; nothing is written outside 1..4.
    void GetButtonPoint(int count, int index, LONG* pLeft, LONG* pRight, RECT rcBox, RECT rcButton1, RECT rcButton2);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnUserBtn1();
    void OnUserBtn2();
    void OnUserBtn3();
    void OnUserBtn4();
    void OnShowWindow(BOOL bShow, UINT nStatus);
};
