// Data exchange between a dialog's members and its controls, with validation. A failed check
// shows the framework's message, puts the focus on the control and stops the exchange; no
// exception leaves it.
#pragma once

#include "framework/wnd.h"

class FRAMEWORK_API CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    bool m_bEditLastControl = false;

    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Reports `message` through the framework's message box and marks the exchange failed.
    void Fail(const char* message);
    bool Failed() const { return m_bFailed; }

private:
    bool m_bFailed = false;
};

FRAMEWORK_API void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
FRAMEWORK_API void DDX_Check(CDataExchange* pDX, int id, int& value);
FRAMEWORK_API void DDX_Text(CDataExchange* pDX, int id, CString& value);
FRAMEWORK_API void DDX_Text(CDataExchange* pDX, int id, int& value);
FRAMEWORK_API void DDX_Text(CDataExchange* pDX, int id, UINT& value);
FRAMEWORK_API void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
// On loading sets the edit's limit; on saving refuses a longer text.
FRAMEWORK_API void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
FRAMEWORK_API void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
FRAMEWORK_API void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
