// The popup message window (template 102): one line per item whose "Message" action has fired,
// hidden for 5 s or an hour by "OK", back by its own timer; "Buzzer Off" while the buzzer sounds.
#pragma once

#include "hwctl/export.h"
#include "hwctl/alarm.h"
#include "hwctl/dialog_wnd.h"

#define CZR_POPUP_LINES 18

class HWCTL_API CZR_PopupMesbox : public CZR_DialogWnd {
public:
    // A null parent is the desktop window.
    explicit CZR_PopupMesbox(HWND parent = nullptr);
    ~CZR_PopupMesbox() override;

    int Create();
    // 1 when done[EventNo] is 0.
    int ChkCreate(int* done, int state, int EventNo);
    // Adds the line of one item and lays the window out again.
    void MakPopupMessageDialog(int EventNo, const char* section);
    // The display text of a stored text, into the next line control, which it shows.
    void MakPopupMessage(const char* text, int EventNo);
    void ClosePopupMsgbox();
    // Shows the window with nCmdShow unless "OK" has hidden it; 1 when shown.
    int ChkShowWindow(int nCmdShow);

    HWND m_ctlIcon;
    HWND m_chkAfterHour;
    int m_nLineCount;
    int m_nTextWidth;
    RECT m_rcLine[CZR_POPUP_LINES];
    HWND m_pParent;
    int m_nTemplateId;
    UINT_PTR m_nTimerId;
    HFONT m_hFont;
    int m_bShown;

protected:
    void SetButtonPoint(HWND button, const RECT& client, RECT* rect, int side);
    void SetLabelPoint(HWND line, const RECT& client, RECT* rect);
    // Appends the value that replaces "%s" to text.
    int ChkErrorData(int EventNo, int position, char* text);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnClose() override;
    void OnCommand(int id) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnShowWindow(BOOL show) override;
    HBRUSH OnCtlColor(HDC dc, HWND control) override;
    void OnDestroy() override;

    void OnBuzzeroff();

private:
    int GetMirrorErrorData(char* text);
    void Snooze();
};
