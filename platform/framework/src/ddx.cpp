/*
 * Moves values between a dialog's controls and its variables, in the direction given by
 * m_bSaveAndValidate. A DDX call records its control as the last one; a DDV call then checks the
 * value, and Fail uses that record to return the focus, so a DDV call belongs directly after the
 * DDX call for the same field. The first failure makes the remaining calls of the pass return at
 * once.
 */
#include "framework/ddx.h"
#include "framework/dialog.h"

#include <cerrno>
#include <cstdlib>
#include <string>

HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    m_hWndLastControl = h;
    m_bEditLastControl = false;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    // Has to follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = true;
    return h;
}

void CDataExchange::Fail(const char* message) {
    // One pass shows at most one message, however many fields are wrong.
    if (m_bFailed) return;
    m_bFailed = true;
    if (message) AfxMessageBox(message, MB_ICONEXCLAMATION);
    // The entry keeps the focus, its text selected, so that the user corrects it in place.
    if (m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        // The range 0 to -1 selects the whole text.
        if (m_bEditLastControl) ::SendMessageA(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX->Failed()) return;
    HWND h = pDX->PrepareCtrl(id);
    // The exchange runs repeatedly for the same dialog, so a control already attached to this
    // window is left alone.
    if (h && control.m_hWnd != h) control.Attach(h);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    if (pDX->Failed()) return;
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    // Check states are 0, 1 and 2; when showing, a value other than 1 or 2 appears as unchecked.
    if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    else ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value == 1 ? BST_CHECKED : value == 2 ? BST_INDETERMINATE : BST_UNCHECKED), 0);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    if (pDX->Failed()) return;
    HWND h = pDX->PrepareEditCtrl(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) CWnd::FromHandle(h)->GetWindowText(value);
    else ::SetWindowTextA(h, value);
}

namespace {

// Accepts one decimal number with spaces around it: " 42 " gives 42, while "", "4 2" and "42x" are
// refused.
bool parseInt(const std::string& text, long long& out) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    const char* p = text.c_str() + b;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a failure.
    errno = 0;
    out = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    return *end == '\0';
}

} // namespace

namespace {

// One integer edit, shown or read back; out-of-range or non-numeric text fails with `message`.
template <class T>
void exchangeInteger(CDataExchange* pDX, int id, T& value, long long low, long long high, const char* message) {
    if (pDX->Failed()) return;
    HWND h = pDX->PrepareEditCtrl(id);
    if (!h) return;
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextA(h, std::to_string(value).c_str());
        return;
    }
    CString text;
    CWnd::FromHandle(h)->GetWindowText(text);
    long long v = 0;
    // The range is tested in long long, before the cast could wrap: 3000000000 passes for a UINT
    // and fails for an int. On failure the variable keeps its old value.
    if (!parseInt(text.str(), v) || v < low || v > high) {
        pDX->Fail(message);
        return;
    }
    value = static_cast<T>(v);
}

} // namespace

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    exchangeInteger(pDX, id, value, INT32_MIN, INT32_MAX, "Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
    exchangeInteger(pDX, id, value, 0, static_cast<long long>(UINT32_MAX), "Please enter a positive integer.");
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    if (pDX->Failed()) return;
    HWND h = pDX->PrepareCtrl(id);
    if (!h) return;
    // With nothing selected the index read is CB_ERR, which is -1; sending -1 back clears the
    // selection.
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->Failed()) return;
    if (!pDX->m_bSaveAndValidate) {
        // While showing, the limit goes to the edit control that the preceding DDX_Text recorded.
        // It restrains typing, not text set by the program, so the length is checked again on
        // saving.
        if (pDX->m_hWndLastControl && pDX->m_bEditLastControl)
            ::SendMessageA(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    if (value.GetLength() > nChars) {
        CString m;
        m.Format("Please enter no more than %d characters.", nChars);
        pDX->Fail(m);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    // Range checks apply on saving only; an out-of-range value is still shown.
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minVal || value > maxVal) {
        CString m;
        m.Format("Please enter an integer between %d and %d.", minVal, maxVal);
        pDX->Fail(m);
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minVal || value > maxVal) {
        CString m;
        m.Format("Please enter an integer between %u and %u.", minVal, maxVal);
        pDX->Fail(m);
    }
}
