// A small program that asks one question with the message box and ends with the answer as its code.
#include "hwctl.h"

#include <cstdio>

class CDemoApp : public CWinApp {
public:
    CDemoApp() : CWinApp("msgbox_demo") {}
    BOOL InitInstance() override {
        CZR_MdlMsgbox box;
        box.m_strMessage[0] = "Reset the error state of all items?";
        box.m_strMessage[1] = "The outputs and the LED are switched off.";
        box.m_strButton[0] = "OK";
        box.m_strButton[1] = "Cancel";
        box.m_strTitle = "Reset Message";
        box.m_nButtonCount = 2;
        box.m_nDefaultButton = 2;
        m_nResult = static_cast<int>(box.DoModal());
        std::printf("result %d\n", m_nResult);
        std::fflush(stdout);
        return FALSE;
    }
    int ExitInstance() override { return m_nResult; }

private:
    int m_nResult = -1;
};

CDemoApp theApp;
