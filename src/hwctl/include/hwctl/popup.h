// The popup message window (template 102): one line per item whose "Message" action has fired,
// hidden for 5 s or an hour by "OK", back by its own timer; "Buzzer Off" while the buzzer sounds.
#pragma once

#include "hwctl/export.h"
#include "hwctl/alarm.h"

#include <framework/framework.h>

#define CZR_POPUP_LINES 18

class HWCTL_API CZR_PopupMesbox : public CDialog {
public:
    // A null parent is the desktop window.
    explicit CZR_PopupMesbox(CWnd* pParent = nullptr);
    ~CZR_PopupMesbox() override;

    int Create();
    // 1 when done[EventNo] is 0. Needs no window: the engine asks without making one.
    static int ChkCreate(int* done, int state, int EventNo);
    // Adds the line of one item and lays the window out again.
    void MakPopupMessageDialog(int EventNo, CString section);
    // The display text of a stored text, into the next line control, which it shows.
    void MakPopupMessage(const char* text, int EventNo);
    void ClosePopupMsgbox();
    // Shows the window with nCmdShow unless "OK" has hidden it; 1 when shown.
    int ChkShowWindow(int nCmdShow);

    CStatic m_ctlIcon;
    CButton m_chkAfterHour;
    int m_nLineCount;
    int m_nTextWidth;
    RECT m_rcLine[CZR_POPUP_LINES];
    CWnd* m_pParent;
    int m_nTemplateId;
    UINT_PTR m_nTimerId;
    HFONT m_hFont;
    int m_bShown;

protected:
    // The window always comes from the class's own template: the dialog's Create is not offered.
    using CDialog::Create;
    // side 0: right edge left of the centre; 1: left edge right of it.
    void SetButtonPoint(CWnd* button, const RECT& client, RECT* rect, int side);
    void SetLabelPoint(CWnd* line, const RECT& client, RECT* rect);
    // Appends the value that replaces "%s" to text.
    int ChkErrorData(int EventNo, int position, char* text);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBuzzeroff();
    void OnTimer(UINT_PTR nIDEvent);
    void OnClose();
    void OnShowWindow(BOOL bShow, UINT nStatus);
    HBRUSH OnCtlColor(HDC hdc, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy();

private:
    int GetMirrorErrorData(char* text);
    void Snooze();
};
