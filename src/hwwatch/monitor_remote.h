// The main window's side of Remote RAS: the status image the cycle fills and the server it feeds.
// CMonitorRemoteRas (monitor_remote_ras.h) is the implementation on the Remote RAS library; the
// do-nothing base is what a window without Remote RAS uses.
#pragma once

#include "hwdev.h"

class CMonitorRemote {
public:
    virtual ~CMonitorRemote() = default;
    // The window that receives the server's requests (WM_USER+300).
    virtual void SetWindow(HWND) {}
    virtual void ResetRemoteStatusImage() {}
    // `disabled` is the item's not-monitored flag of the sensor panel.
    virtual void FillSensorImage(CQMX_Ioctl&, int /*item*/, int /*disabled*/) {}
    virtual void FillDigitalImage(CQMX_Ioctl&) {}
    virtual void SetImageErrorBit(int /*item*/) {}
    virtual void RefreshImageEnableBit(int /*item*/) {}
    virtual void UpdateErrorSwitch() {}
    // Publishes the image to the server and starts, restarts or stops the server by the settings.
    virtual void RemoteRasStep() {}
    virtual void StopRemoteRas() {}
    // The station whose request is being served (network order), 0 when none.
    virtual DWORD GetRequester() { return 0; }
};
