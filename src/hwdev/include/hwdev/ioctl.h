// The monitoring driver channel: one request record and the driver object with one method per
// driver operation. Included through hwdev.h.
#pragma once

// The parameters of one synchronous DeviceIoControl call and the routine that sends it.
class HWDEV_API CQMX_Iocall {
public:
    CQMX_Iocall();
    CQMX_Iocall(const CQMX_Iocall&) = default;
    CQMX_Iocall& operator=(const CQMX_Iocall&) = default;
    virtual ~CQMX_Iocall();

    // Sends the request to m_hDevice, waiting out a busy driver; nonzero when the driver carried it out.
    int CommDev();

    LPOVERLAPPED m_lpOverlapped;
    DWORD m_dwBytesReturned;
    DWORD m_nOutBufferSize;
    LPVOID m_lpOutBuffer;
    DWORD m_nInBufferSize;
    LPVOID m_lpInBuffer;
    DWORD m_dwIoControlCode;
    HANDLE m_hDevice;
};

// The monitoring driver "\\.\Hwsentry". Operations return 1 when the driver carried the request out
// and 0 when the arguments were refused (getters then write -999) or the call failed.
class HWDEV_API CQMX_Ioctl : public CQMX_Iocall {
public:
    CQMX_Ioctl();
    CQMX_Ioctl(const CQMX_Ioctl&) = default;
    CQMX_Ioctl& operator=(const CQMX_Ioctl&) = default;
    ~CQMX_Ioctl() override;

    // 0 when the device was opened, 1 when not. The handle is closed by the caller, never by the destructor.
    int GetDrvHandle();
    int CloseDrvHandle();
    int GetDrvVersion(int* pnMajor, int* pnMinor);
    int GetDrvVersionEx(int* pnMajor, int* pnMinor, int* pnThird);

    // Sensors: items 0 to 5 voltages (millivolts), 6 and 7 fans (rpm), 8 and 9 temperatures (Celsius).
    int GetMonitorSetup(int nItem, int* pnSetup);
    int GetVoltParam(int nItem, int* pnUpper, int* pnLower);
    int GetCurrentVolt(int nItem, int* pnVolt);
    int GetFanParam(int nItem, int* pnLower);
    int GetCurrentFan(int nItem, int* pnRpm);
    int GetTempParam(int nItem, int* pnUpper);
    int GetCurrentTemp(int nItem, int* pnTemp);

    // Watchdog: count 5 to 255 seconds; outputs 1 to 4.
    int SetWdtCounter(int nCount);
    int GetWdtCounter(int* pnCount);
    int SetWdtDOutMask(int nOutput, int nFlag);
    int GetWdtDOutMask(int nOutput, int* pnFlag);
    int StartWdt();
    int StopWdt();
    int RestartWdt();
    int GetWdtStatus(int* pnStatus);
    int GetWdtTimeout(int* pnTimeout);
    int ClearWdtTimeout();
    int SetWdtResetMask(int nFlag);
    int GetWdtResetMask(int* pnFlag);

    // Digital outputs 1 to 4, the RAS error output as channel 5, digital inputs 1 to 5.
    int SetDOut(int nOutput, int nLevel);
    int GetDOut(int nOutput, int* pnLevel);
    int SetRasErrOut(int nChannel, int nLevel);
    int GetRasErrOut(int nChannel, int* pnLevel);
    int GetDIn(int nInput, int* pnLevel);
    int ClearDIn(int nInput);
    int SetDInMask(int nInput, int nFlag);
    int GetDInMask(int nInput, int* pnFlag);
    int SetResetMask(int nFlag);
    int GetResetMask(int* pnFlag);
    int SetIdeErr(int nFlag);

    // Latched error events of items 0 to 15.
    int GetEvent(int nItem, int* pnEvent);
    int ClearEvent(int nItem);

    // Tone of the internal buzzer: frequency in hertz and duration in milliseconds, 16 bits each.
    int StartInsideBuzzer(int nFrequency, int nDuration);
    int StopInsideBuzzer();
    int ChkInsideBuzzer(int* pnState);

    HANDLE m_hDriver;

protected:
    // 1 when value equals mask: called with (reply byte AND mask) to test one bit.
    int ChkIoctlData(unsigned char byValue, unsigned char byMask);
};
