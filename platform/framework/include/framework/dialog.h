// CDialog: modeless (Create) and modal (DoModal, a nested loop) dialogs from templates.
#pragma once

#include "framework/wnd.h"

#include "platform/ui.h"

#include <optional>

class FRAMEWORK_API CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Modeless: creates the window and returns; it lives until DestroyWindow.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const platform::ui::DialogTemplate& tmpl, CWnd* pParentWnd = nullptr);
    // Modal: runs a nested loop on the calling thread until EndDialog; returns its code, -1 on failure.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    void GotoDlgCtrl(CWnd* ctl) const;
    void SetDefID(UINT id) { ::SendMessageA(m_hWnd, DM_SETDEFID, id, 0); }

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A template held by the dialog itself (built at run time) instead of a registered one.
    std::optional<platform::ui::DialogTemplate> m_indirect;
    HWND ownerForModal() const;
    bool m_bModal = false;
};

// The framework's own message box: the program's name as caption, one text, "OK".
FRAMEWORK_API int AfxMessageBox(LPCSTR text, UINT type = 0);
#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ICONHAND 0x00000010u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#endif
