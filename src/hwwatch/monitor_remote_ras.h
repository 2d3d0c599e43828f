// The Remote RAS side of the main window on the Remote RAS library: the status image the cycle
// fills and the server that serves it.
#pragma once

#include "monitor_remote.h"
#include "remote_image.h"
#include "remote_ras.h"

class CMonitorDlg;

class CMonitorRemoteRas : public CMonitorRemote {
public:
    explicit CMonitorRemoteRas(CMonitorDlg* pOwner);
    ~CMonitorRemoteRas() override;

    void SetWindow(HWND hWnd) override;
    void ResetRemoteStatusImage() override;
    void FillSensorImage(CQMX_Ioctl& io, int item, int disabled) override;
    void FillDigitalImage(CQMX_Ioctl& io) override;
    void SetImageErrorBit(int item) override;
    void RefreshImageEnableBit(int item) override;
    void UpdateErrorSwitch() override;
    void RemoteRasStep() override;
    void StopRemoteRas() override;
    DWORD GetRequester() override;

    RemoteStatusImage m_Image;
    CRemoteRas m_Ras;

private:
    CMonitorDlg* m_pOwner;
};
