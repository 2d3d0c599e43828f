// The dialog window that the library's popup and buzzer windows are built on: a modeless dialog
// created from a registered template, with its messages turned into virtual handlers.
#pragma once

#include "hwctl/export.h"

class HWCTL_API CZR_DialogWnd {
public:
    CZR_DialogWnd(int templateId, HWND parent);
    CZR_DialogWnd(const CZR_DialogWnd&) = delete;
    CZR_DialogWnd& operator=(const CZR_DialogWnd&) = delete;
    // Destroys the window when it still exists.
    virtual ~CZR_DialogWnd();

    // The window from the template, modeless; 1 when it was created.
    int CreateModeless();
    // Null once the window has been destroyed.
    HWND GetSafeHwnd() const { return m_hWnd; }
    void DestroyWindow();

    HWND m_hWnd;

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    // Escape: hides a modeless dialog, as the dialog manager ends one.
    virtual void OnCancel();
    virtual void OnClose();
    virtual void OnCommand(int id);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnShowWindow(BOOL show);
    // A brush to colour the control with, or null for the default colours.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control);
    virtual void OnDestroy();

    HWND m_hParentWnd;
    int m_nIDTemplate;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
