// Control codes of the monitoring driver and the steps every driver operation shares.
#pragma once

#include "hwdev.h"

namespace hwdev {

// Device type 0xA028, buffered; the access numbers are the driver's own and follow no single rule.
constexpr DWORD Code(DWORD function, DWORD access) { return CTL_CODE(0xA028, function, METHOD_BUFFERED, access); }

inline constexpr DWORD kGetDrvVersion = 0xA0286800;
inline constexpr DWORD kGetDrvVersionEx = 0xA0286804;
inline constexpr DWORD kGetMonitorSetup = 0xA0286840;
inline constexpr DWORD kGetVoltParam = 0xA0286880;
inline constexpr DWORD kGetCurrentVolt = 0xA0286884;
inline constexpr DWORD kGetFanParam = 0xA02868C0;
inline constexpr DWORD kGetCurrentFan = 0xA02868C4;
inline constexpr DWORD kGetTempParam = 0xA0286900;
inline constexpr DWORD kGetCurrentTemp = 0xA0286904;
inline constexpr DWORD kSetWdtCounter = 0xA028A940;
inline constexpr DWORD kGetWdtCounter = 0xA0286944;
inline constexpr DWORD kSetWdtDOutMask = 0xA028A948;
inline constexpr DWORD kGetWdtDOutMask = 0xA028E94C;
inline constexpr DWORD kStartWdt = 0xA0282950;
inline constexpr DWORD kStopWdt = 0xA0282954;
inline constexpr DWORD kRestartWdt = 0xA0282958;
inline constexpr DWORD kGetWdtStatus = 0xA028695C;
inline constexpr DWORD kGetWdtTimeout = 0xA0286960;
inline constexpr DWORD kClearWdtTimeout = 0xA0282964;
inline constexpr DWORD kSetWdtResetMask = 0xA028A96C;
inline constexpr DWORD kGetWdtResetMask = 0xA028E970;
inline constexpr DWORD kSetDOut = 0xA028A980;
inline constexpr DWORD kGetDOut = 0xA0286984;
inline constexpr DWORD kSetRasErrOut = 0xA028A988;
inline constexpr DWORD kGetRasErrOut = 0xA028698C;
inline constexpr DWORD kGetDIn = 0xA028E9C0;
inline constexpr DWORD kClearDIn = 0xA028A9C4;
inline constexpr DWORD kSetDInMask = 0xA028A9C8;
inline constexpr DWORD kGetDInMask = 0xA028E9CC;
inline constexpr DWORD kSetResetMask = 0xA028AA00;
inline constexpr DWORD kGetResetMask = 0xA0286A04;
inline constexpr DWORD kSetIdeErr = 0xA028AA40;
inline constexpr DWORD kGetEvent = 0xA0286A80;
inline constexpr DWORD kClearEvent = 0xA028AA84;
inline constexpr DWORD kStartInsideBuzzer = 0xA028B000;
inline constexpr DWORD kStopInsideBuzzer = 0xA0283004;
inline constexpr DWORD kChkInsideBuzzer = 0xA0287008;

static_assert(kGetDrvVersion == Code(0xA00, 1) && kGetDrvVersionEx == Code(0xA01, 1));
static_assert(kGetMonitorSetup == Code(0xA10, 1));
static_assert(kGetVoltParam == Code(0xA20, 1) && kGetCurrentVolt == Code(0xA21, 1));
static_assert(kGetFanParam == Code(0xA30, 1) && kGetCurrentFan == Code(0xA31, 1));
static_assert(kGetTempParam == Code(0xA40, 1) && kGetCurrentTemp == Code(0xA41, 1));
static_assert(kSetWdtCounter == Code(0xA50, 2) && kGetWdtCounter == Code(0xA51, 1));
static_assert(kSetWdtDOutMask == Code(0xA52, 2) && kGetWdtDOutMask == Code(0xA53, 3));
static_assert(kStartWdt == Code(0xA54, 0) && kStopWdt == Code(0xA55, 0) && kRestartWdt == Code(0xA56, 0));
static_assert(kGetWdtStatus == Code(0xA57, 1) && kGetWdtTimeout == Code(0xA58, 1));
static_assert(kClearWdtTimeout == Code(0xA59, 0));
static_assert(kSetWdtResetMask == Code(0xA5B, 2) && kGetWdtResetMask == Code(0xA5C, 3));
static_assert(kSetDOut == Code(0xA60, 2) && kGetDOut == Code(0xA61, 1));
static_assert(kSetRasErrOut == Code(0xA62, 2) && kGetRasErrOut == Code(0xA63, 1));
static_assert(kGetDIn == Code(0xA70, 3) && kClearDIn == Code(0xA71, 2));
static_assert(kSetDInMask == Code(0xA72, 2) && kGetDInMask == Code(0xA73, 3));
static_assert(kSetResetMask == Code(0xA80, 2) && kGetResetMask == Code(0xA81, 1));
static_assert(kSetIdeErr == Code(0xA90, 2));
static_assert(kGetEvent == Code(0xAA0, 1) && kClearEvent == Code(0xAA1, 2));
static_assert(kStartInsideBuzzer == Code(0xC00, 2) && kStopInsideBuzzer == Code(0xC01, 0));
static_assert(kChkInsideBuzzer == Code(0xC02, 1));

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
