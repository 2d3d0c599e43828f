// Declarations of the flat interface (plain C names). Outside programs declare these themselves; the
// library and its tests share this list so that a mismatch cannot compile.
#pragma once

#include "hwdev.h"

// C linkage exports the names without C++ decoration, so other languages can look them up, but it
// also rules out overloads: a variant needs its own name, as GetDrvVersionEx has.
#define HWDEV_FLAT extern "C" HWDEV_API

// Call this before any other function; until then getters write -999 and the two opening functions
// return 1.
HWDEV_FLAT void InitIoctl(void);
// Close the handles first, since this call deletes the objects without closing them.
HWDEV_FLAT void EndIoctl(void);
// Returns 0 when the driver was opened, unlike the operations below, which return 1 on success.
// phDriver may be null.
HWDEV_FLAT int GetDrvHandle(HANDLE* phDriver);
HWDEV_FLAT int CloseDrvHandle(void);
HWDEV_FLAT int GetDrvVersion(int* pnMajor, int* pnMinor);
HWDEV_FLAT int GetDrvVersionEx(int* pnMajor, int* pnMinor, int* pnThird);
HWDEV_FLAT int GetMonitorSetup(int nItem, int* pnSetup);
HWDEV_FLAT int GetVoltParam(int nItem, int* pnUpper, int* pnLower);
HWDEV_FLAT int GetCurrentVolt(int nItem, int* pnVolt);
HWDEV_FLAT int GetFanParam(int nItem, int* pnLower);
HWDEV_FLAT int GetCurrentFan(int nItem, int* pnRpm);
HWDEV_FLAT int GetTempParam(int nItem, int* pnUpper);
HWDEV_FLAT int GetCurrentTemp(int nItem, int* pnTemp);
// Returns 0 and sends nothing unless nCount is 5 to 255.
HWDEV_FLAT int SetWdtCounter(int nCount);
HWDEV_FLAT int GetWdtCounter(int* pnCount);
HWDEV_FLAT int SetWdtDOutMask(int nOutput, int nFlag);
HWDEV_FLAT int GetWdtDOutMask(int nOutput, int* pnFlag);
HWDEV_FLAT int StartWdt(void);
HWDEV_FLAT int StopWdt(void);
HWDEV_FLAT int RestartWdt(void);
HWDEV_FLAT int GetWdtStatus(int* pnStatus);
HWDEV_FLAT int GetWdtTimeout(int* pnTimeout);
HWDEV_FLAT int ClearWdtTimeout(void);
HWDEV_FLAT int SetWdtResetMask(int nFlag);
HWDEV_FLAT int GetWdtResetMask(int* pnFlag);
HWDEV_FLAT int SetDOut(int nOutput, int nLevel);
HWDEV_FLAT int GetDOut(int nOutput, int* pnLevel);
HWDEV_FLAT int SetRasErrOut(int nChannel, int nLevel);
HWDEV_FLAT int GetRasErrOut(int nChannel, int* pnLevel);
HWDEV_FLAT int GetDIn(int nInput, int* pnLevel);
HWDEV_FLAT int ClearDIn(int nInput);
HWDEV_FLAT int SetDInMask(int nInput, int nFlag);
HWDEV_FLAT int GetDInMask(int nInput, int* pnFlag);
HWDEV_FLAT int SetResetMask(int nFlag);
HWDEV_FLAT int GetResetMask(int* pnFlag);
HWDEV_FLAT int GetEvent(int nItem, int* pnEvent);
HWDEV_FLAT int ClearEvent(int nItem);
// Only the low 16 bits of each argument are sent, so 65536 goes out as 0.
HWDEV_FLAT int StartInsideBuzzer(int nFrequency, int nDuration);
HWDEV_FLAT int StopInsideBuzzer(void);
HWDEV_FLAT int ChkInsideBuzzer(int* pnState);
// Opens the controller separately from the driver and returns 0 on success; the handle stays
// inside the library.
HWDEV_FLAT int GetSmiDrvHandle(void);
HWDEV_FLAT int CloseSmiDrvHandle(void);
HWDEV_FLAT int GetSmiAryStatus(int* pnStatus);
HWDEV_FLAT int GetSmiDevStatus(int nDrive, int* pnType, int* pnState);
