#include "monitor_remote_ras.h"

#include "monitor_dlg.h"

#include <cstring>

CMonitorRemoteRas::CMonitorRemoteRas(CMonitorDlg* pOwner) : m_Image{}, m_pOwner(pOwner) {}

CMonitorRemoteRas::~CMonitorRemoteRas() { m_Ras.Shutdown(); }

void CMonitorRemoteRas::SetWindow(HWND hWnd) { m_Ras.SetWindow(hWnd); }
void CMonitorRemoteRas::ResetRemoteStatusImage() { ::ResetRemoteStatusImage(&m_Image); }
void CMonitorRemoteRas::FillSensorImage(CQMX_Ioctl& io, int item, int disabled) {
    ::FillSensorImage(&m_Image, &io, item, disabled);
}
void CMonitorRemoteRas::FillDigitalImage(CQMX_Ioctl& io) { ::FillDigitalImage(&m_Image, &io); }
void CMonitorRemoteRas::SetImageErrorBit(int item) { ::SetImageErrorBit(&m_Image, item); }
void CMonitorRemoteRas::RefreshImageEnableBit(int item) { ::RefreshImageEnableBit(&m_Image, item); }
void CMonitorRemoteRas::UpdateErrorSwitch() { ::UpdateImageErrSwitch(&m_Image); }

void CMonitorRemoteRas::RemoteRasStep() {
    switch (m_Ras.RemoteRasStep(&m_Image)) {
    case RAS_NOTICE_SHOW: m_pOwner->ShowNotice("Remote RAS Error."); break;
    case RAS_NOTICE_CLOSE: m_pOwner->CloseNotice(); break;
    default: break;
    }
}

void CMonitorRemoteRas::StopRemoteRas() { m_Ras.Shutdown(); }
DWORD CMonitorRemoteRas::GetRequester() { return m_Ras.GetRequester(); }
