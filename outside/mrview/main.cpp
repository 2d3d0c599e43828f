// mrview: the mirror-disk viewer the monitor starts with its "MRVIEW" button.
#include "viewer.h"

class CViewerApp : public CWinApp {
public:
    CViewerApp() : CWinApp("mrview") {
        m_pszDescription = "The mirror-disk viewer: the array and its two disks as the controller reports them.\n"
                           "The monitor starts it with its \"MRVIEW\" button.";
    }
    BOOL InitInstance() override {
        mrview::CMirrorViewDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CViewerApp theApp;
