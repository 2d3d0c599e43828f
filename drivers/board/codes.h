// The monitoring driver's control codes, by the names of its operations.
#pragma once

#include <cstdint>

namespace board::op {

// Each code follows the Windows control-code layout: device type in the top 16 bits, then two
// access bits, a 12-bit function number and two method bits. GetDrvVersion, 0xA0286800, is thus
// type 0xA028, read access, function 0xA00, buffered. driver.cpp spells the same numbers out in
// its table and answer switch, so a changed value must change there too.
inline constexpr std::uint32_t GetDrvVersion = 0xA0286800, GetDrvVersionEx = 0xA0286804,
    GetMonitorSetup = 0xA0286840, GetVoltParam = 0xA0286880, GetCurrentVolt = 0xA0286884,
    GetFanParam = 0xA02868C0, GetCurrentFan = 0xA02868C4, GetTempParam = 0xA0286900,
    GetCurrentTemp = 0xA0286904, SetWdtCounter = 0xA028A940, GetWdtCounter = 0xA0286944,
    SetWdtDOutMask = 0xA028A948, GetWdtDOutMask = 0xA028E94C, StartWdt = 0xA0282950, StopWdt = 0xA0282954,
    RestartWdt = 0xA0282958, GetWdtStatus = 0xA028695C, GetWdtTimeout = 0xA0286960,
    ClearWdtTimeout = 0xA0282964, SetWdtResetMask = 0xA028A96C, GetWdtResetMask = 0xA028E970,
    SetDOut = 0xA028A980, GetDOut = 0xA0286984, SetRasErrOut = 0xA028A988, GetRasErrOut = 0xA028698C,
    GetDIn = 0xA028E9C0, ClearDIn = 0xA028A9C4, SetDInMask = 0xA028A9C8, GetDInMask = 0xA028E9CC,
    SetResetMask = 0xA028AA00, GetResetMask = 0xA0286A04, SetIdeErr = 0xA028AA40, GetEvent = 0xA0286A80,
    ClearEvent = 0xA028AA84, StartInsideBuzzer = 0xA028B000, StopInsideBuzzer = 0xA0283004,
    ChkInsideBuzzer = 0xA0287008;

} // namespace board::op
