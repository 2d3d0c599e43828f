// Property sheet and pages: a tab per page, a page's window made when its tab is first shown,
// OnKillActive able to keep the present page, and OK / Cancel / Apply (left out when asked).
#pragma once

#include "framework/controls.h"
#include "framework/dialog.h"

#include <vector>

#define ID_APPLY_NOW 0x3021
#define AFX_IDC_TAB_CONTROL 0x3020

struct PROPSHEETHEADERA_LITE {
    DWORD dwFlags = PSH_PROPSHEETPAGE;
};

class CPropertySheet;

class FRAMEWORK_API CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    ~CPropertyPage() override;

    virtual BOOL OnSetActive();
    // Returns FALSE to keep this page (the data exchange refused an entry).
    virtual BOOL OnKillActive();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnApply();
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_bModified; }
    CPropertySheet* GetParentSheet() const { return m_pSheet; }
    // The tab's text: the caption resource, else the template's caption.
    CString GetCaption() const;

private:
    friend class CPropertySheet;
    CPropertySheet* m_pSheet = nullptr;
    UINT m_nIDCaption;
    BOOL m_bModified = FALSE;
};

class FRAMEWORK_API CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_nActive; }
    int GetPageIndex(CPropertyPage* page) const;
    // Changes the page as a click on its tab would (asking the present page first).
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
    void SetTitle(LPCSTR title, UINT style = 0);
    CTabCtrl* GetTabControl() { return &m_tab; }

    INT_PTR DoModal() override;
    BOOL Create(CWnd* pParentWnd = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Ctrl+Tab and Ctrl+PageDown to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to the one
    // before (round the end), wherever the focus is in the sheet.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    PROPSHEETHEADERA_LITE m_psh;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // A sheet makes its own template from its pages; creating one from a dialog template is not offered.
    using CDialog::Create;
    void build();
    bool showPage(int index);
    platform::ui::DialogTemplate sheetTemplate() const;

    CString m_strCaption;
    std::vector<CPropertyPage*> m_pages;
    int m_nActive = 0;
    CTabCtrl m_tab;
};
