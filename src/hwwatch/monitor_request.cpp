// Remote stations' writes and power requests reach the main window from the Remote RAS server;
// CRemoteRequest carries them out on this thread.
#include "monitor_dlg.h"

LRESULT CMonitorDlg::OnRemoteRequest(WPARAM word, LPARAM value) {
    // The request log lives beside the SMART logs, in the one log folder of the window.
    m_Request.SetLogName(m_strLogFolder + "REQUEST.LOG");
    return m_Request.OnRemoteRequest(word, value, &m_Ioctl, m_pRemote ? m_pRemote->GetRequester() : 0);
}
