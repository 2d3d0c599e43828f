// The tray icon of a window, and the flip of a check box's 0/1 flag.
#pragma once

#include <windows.h>

#include "hwctl/export.h"

// Owns one notification-area icon; the icon goes away with the object.
class HWCTL_API CZR_Tasktray {
public:
    CZR_Tasktray();
    CZR_Tasktray(const CZR_Tasktray& other);
    CZR_Tasktray& operator=(const CZR_Tasktray& other);
    virtual ~CZR_Tasktray();

    // Store the values and the tip (cut at 63 characters) in the record, then add or change the icon.
    int TasktrayInsert(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags,
                       unsigned int uCallbackMessage, HICON hIcon, const char* szTip);
    int TasktrayModify(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags,
                       unsigned int uCallbackMessage, HICON hIcon, const char* szTip);
    int TasktrayDelete();

private:
    void Store(unsigned long cbSize, HWND hWnd, unsigned int uID, unsigned int uFlags, unsigned int uCallbackMessage,
               HICON hIcon, const char* szTip);

    NOTIFYICONDATAA m_nid;
    int m_bFilled;
};

class HWCTL_API CZR_CheckBtn {
public:
    CZR_CheckBtn() = default;
    CZR_CheckBtn(const CZR_CheckBtn&) = default;
    CZR_CheckBtn& operator=(const CZR_CheckBtn&) = default;
    virtual ~CZR_CheckBtn();

    // 0 becomes 1; anything else becomes 0.
    void ChgParam(int* pFlag);
};
