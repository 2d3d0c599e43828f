/*
 * Adds, changes and removes a notification-area icon through Shell_NotifyIconA. Insert and modify
 * copy their arguments into the stored record and pass that record on. Delete takes no arguments
 * and relies on the window and id stored last, so one of the other two must have run first. The
 * destructor removes the icon once the record has been filled. A small second class flips a flag.
 */
#include "hwctl/tasktray.h"

#include <cstring>

CZR_Tasktray::CZR_Tasktray() : m_nid(), m_bFilled(0) {}

CZR_Tasktray::CZR_Tasktray(const CZR_Tasktray& other) = default;

CZR_Tasktray& CZR_Tasktray::operator=(const CZR_Tasktray& other) = default;

CZR_Tasktray::~CZR_Tasktray() {
    // A record that was never filled names no icon: nothing to remove.
    if (m_bFilled) TasktrayDelete();
}

void CZR_Tasktray::Store(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags,
                         unsigned int uCallbackMessage, HICON hIcon, const char* szTip) {
    m_nid.cbSize = static_cast<DWORD>(cbSize);
    m_nid.hWnd = hWnd;
    m_nid.uID = uID;
    m_nid.uFlags = uFlags;
    m_nid.uCallbackMessage = uCallbackMessage;
    m_nid.hIcon = hIcon;
    // The record's first form, which the monitor passes, holds 63 characters and the terminator; a
    // longer tip is cut.
    constexpr std::size_t kFirstFormTip = 64;
    // Clearing first supplies the terminator, which strncpy does not write when it cuts a long
    // tip.
    std::memset(m_nid.szTip, 0, sizeof m_nid.szTip);
    if (szTip) std::strncpy(m_nid.szTip, szTip, kFirstFormTip - 1);
    m_bFilled = 1;
}

int CZR_Tasktray::TasktrayInsert(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags,
                                 unsigned int uCallbackMessage, HICON hIcon, const char* szTip) {
    Store(cbSize, hWnd, uID, uFlags, uCallbackMessage, hIcon, szTip);
    return Shell_NotifyIconA(NIM_ADD, &m_nid);
}

int CZR_Tasktray::TasktrayModify(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags,
                                 unsigned int uCallbackMessage, HICON hIcon, const char* szTip) {
    Store(cbSize, hWnd, uID, uFlags, uCallbackMessage, hIcon, szTip);
    return Shell_NotifyIconA(NIM_MODIFY, &m_nid);
}

int CZR_Tasktray::TasktrayDelete() { return Shell_NotifyIconA(NIM_DELETE, &m_nid); }

CZR_CheckBtn::~CZR_CheckBtn() = default;

// 0 becomes 1 and any other value becomes 0, so 5 also turns to 0; a null pointer is ignored.
void CZR_CheckBtn::ChgParam(int* pFlag) {
    if (!pFlag) return;
    *pFlag = *pFlag == 0 ? 1 : 0;
}
