// mrview: the mirror-disk viewer the monitor starts with its "MRVIEW" button.
#include "viewer.h"

class CViewerApp : public CWinApp {
public:
    CViewerApp() : CWinApp("mrview") {}
    BOOL InitInstance() override {
        mrview::CMirrorViewDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CViewerApp theApp;
