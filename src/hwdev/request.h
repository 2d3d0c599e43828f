// Control codes of the monitoring driver and the steps every driver operation shares.
#pragma once

#include "hwdev.h"

#include <protocols/hwsentry.h>

namespace hwdev {

// The driver's control codes under the library's names.
inline constexpr DWORD kGetDrvVersion = hwsentry::GetDrvVersion;
inline constexpr DWORD kGetDrvVersionEx = hwsentry::GetDrvVersionEx;
inline constexpr DWORD kGetMonitorSetup = hwsentry::GetMonitorSetup;
inline constexpr DWORD kGetVoltParam = hwsentry::GetVoltParam;
inline constexpr DWORD kGetCurrentVolt = hwsentry::GetCurrentVolt;
inline constexpr DWORD kGetFanParam = hwsentry::GetFanParam;
inline constexpr DWORD kGetCurrentFan = hwsentry::GetCurrentFan;
inline constexpr DWORD kGetTempParam = hwsentry::GetTempParam;
inline constexpr DWORD kGetCurrentTemp = hwsentry::GetCurrentTemp;
inline constexpr DWORD kSetWdtCounter = hwsentry::SetWdtCounter;
inline constexpr DWORD kGetWdtCounter = hwsentry::GetWdtCounter;
inline constexpr DWORD kSetWdtDOutMask = hwsentry::SetWdtDOutMask;
inline constexpr DWORD kGetWdtDOutMask = hwsentry::GetWdtDOutMask;
inline constexpr DWORD kStartWdt = hwsentry::StartWdt;
inline constexpr DWORD kStopWdt = hwsentry::StopWdt;
inline constexpr DWORD kRestartWdt = hwsentry::RestartWdt;
inline constexpr DWORD kGetWdtStatus = hwsentry::GetWdtStatus;
inline constexpr DWORD kGetWdtTimeout = hwsentry::GetWdtTimeout;
inline constexpr DWORD kClearWdtTimeout = hwsentry::ClearWdtTimeout;
inline constexpr DWORD kSetWdtResetMask = hwsentry::SetWdtResetMask;
inline constexpr DWORD kGetWdtResetMask = hwsentry::GetWdtResetMask;
inline constexpr DWORD kSetDOut = hwsentry::SetDOut;
inline constexpr DWORD kGetDOut = hwsentry::GetDOut;
inline constexpr DWORD kSetRasErrOut = hwsentry::SetRasErrOut;
inline constexpr DWORD kGetRasErrOut = hwsentry::GetRasErrOut;
inline constexpr DWORD kGetDIn = hwsentry::GetDIn;
inline constexpr DWORD kClearDIn = hwsentry::ClearDIn;
inline constexpr DWORD kSetDInMask = hwsentry::SetDInMask;
inline constexpr DWORD kGetDInMask = hwsentry::GetDInMask;
inline constexpr DWORD kSetResetMask = hwsentry::SetResetMask;
inline constexpr DWORD kGetResetMask = hwsentry::GetResetMask;
inline constexpr DWORD kSetIdeErr = hwsentry::SetIdeErr;
inline constexpr DWORD kGetEvent = hwsentry::GetEvent;
inline constexpr DWORD kClearEvent = hwsentry::ClearEvent;
inline constexpr DWORD kStartInsideBuzzer = hwsentry::StartInsideBuzzer;
inline constexpr DWORD kStopInsideBuzzer = hwsentry::StopInsideBuzzer;
inline constexpr DWORD kChkInsideBuzzer = hwsentry::ChkInsideBuzzer;

// Written into the outputs of a getter whose arguments were refused.
inline constexpr int kRefused = -999;

// One item's bit in a bitmap reply: byte offset and mask.
struct Bit {
    int byte;
    unsigned char mask;
};

inline bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// Fills the record for one request on the object's driver handle and sends it. The reply buffer is
// zeroed first, so a failed call leaves zeros to decode.
int Send(CQMX_Ioctl& io, DWORD code, BYTE* in, DWORD inSize, BYTE* out, DWORD outSize);

// One-byte replies are widened to 0 to 255.
int GetValue(CQMX_Ioctl& io, DWORD code, BYTE* in, DWORD inSize, int* out);

} // namespace hwdev
