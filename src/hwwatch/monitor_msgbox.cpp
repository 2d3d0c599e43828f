#include "monitor_msgbox.h"

void ShowErrorBox(const char* line1, const char* line2) {
    CZR_MdlMsgbox box;
    box.m_strTitle = "Error Message";
    box.m_strMessage[0] = line1;
    box.m_strMessage[1] = line2;
    box.m_strButton[0] = "OK";
    box.m_nButtonCount = 1;
    box.m_nDefaultButton = 1;
    box.DoModal();
}

BOOL AskOkCancel(CWnd* owner, const char* caption, const char* line1, const char* line2, int defaultButton) {
    CZR_MdlMsgbox box(owner);
    box.m_strTitle = caption;
    box.m_strMessage[0] = line1;
    box.m_strMessage[1] = line2;
    box.m_strButton[0] = "OK";
    box.m_strButton[1] = "Cancel";
    box.m_nButtonCount = 2;
    box.m_nDefaultButton = defaultButton;
    return box.DoModal() == 5500 ? TRUE : FALSE;
}
