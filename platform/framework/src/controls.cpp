/*
 * Turns calls on control objects into window messages: each Create makes a window of one fixed
 * class through CreateEx, and the other methods pack their arguments into the control's own
 * structures and send them. Nothing is cached here, so texts, columns and ranges live in the
 * window, which has to be created before the other methods have anything to talk to.
 */
#include "framework/controls.h"

#include <string>

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "STATIC", text, style, rect, parent, id);
}

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "BUTTON", caption, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "EDIT", "", style, rect, parent, id);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, "COMBOBOX", "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const {
    // The reported length leaves out the terminator, so the buffer gets one byte more and is cut
    // back after the copy: "abc" gives n = 3, four bytes to fill, then a string of 3.
    LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (n == CB_ERR) {
        text.Empty();
        return;
    }
    std::string s(static_cast<size_t>(n) + 1, '\0');
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    text = CString(s);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_LISTVIEWA, "", style, rect, parent, id);
}

int CListCtrl::InsertColumn(int col, LPCSTR heading, int format, int width, int subItem) {
    LVCOLUMNA c{};
    // The mask tells the control which fields to read. A negative width or subItem leaves its bit
    // unset, so the control ignores that field instead of taking the negative number.
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.fmt = format;
    c.pszText = const_cast<LPSTR>(heading);
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCSTR text) {
    LVITEMA it{};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<LPSTR>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
    LVITEMA it{};
    // No mask is needed: this message takes the row from wParam and only the column and the text
    // from the structure.
    it.iSubItem = subItem;
    it.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    char buf[1024] = {};
    LVITEMA it{};
    it.iSubItem = subItem;
    it.pszText = buf;
    // The size includes the terminator, so a cell's text comes back with at most 1023 characters
    // and anything longer is cut.
    it.cchTextMax = sizeof buf;
    SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    return CString(buf);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, UPDOWN_CLASSA, "", style, rect, parent, id);
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
#if defined(_WIN32)
    // Zeroed first because the control writes through the two pointers; if the message goes
    // unanswered the caller still gets 0 and 0.
    lower = upper = 0;
    ::SendMessageA(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
#else
    // The range is read straight from the window's record here, and a handle without a record
    // gives 0 and 0.
    auto info = platform::ui::windowInfo(m_hWnd);
    lower = info ? info->rangeLow : 0;
    upper = info ? info->rangeHigh : 0;
#endif
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    // A null buddy is sent as a null handle. The message answers with the previous buddy's handle,
    // which is what the returned object wraps.
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, WC_TABCONTROLA, "", style, rect, parent, id);
}

int CTabCtrl::InsertItem(int item, LPCSTR text) {
    TCITEMA it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPSTR>(text);
    return static_cast<int>(SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}
