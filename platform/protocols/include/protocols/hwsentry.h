// The monitoring driver's interface as its maker publishes it: every control code with the request
// and reply sizes of its operation. The system's device library, the board's driver and the tests
// all take the codes from here, so a code is spelled once.
#pragma once

#include <cstdint>
#include <string_view>

namespace hwsentry {

// Device type 0xA028, buffered; the access numbers are the driver's own and follow no single rule.
constexpr std::uint32_t code(std::uint32_t function, std::uint32_t access) {
    // Device type in bits 16 to 31, access in 14 and 15, function in 2 to 13, and the low two bits
    // zero for buffered transfer. For example code(0xA50, 2) is 0xA0280000 | 0x8000 | 0x2940 =
    // 0xA028A940. Nothing is masked, so a function above 0xFFF or an access above 3 would spill
    // into the neighbouring field.
    return (0xA028u << 16) | (access << 14) | (function << 2);
}

// The codes as the driver's documentation prints them; each is checked against its function and
// access number below.
inline constexpr std::uint32_t GetDrvVersion = 0xA0286800;
// The function number starts at bit 2, so consecutive functions with the same access differ by 4.
inline constexpr std::uint32_t GetDrvVersionEx = 0xA0286804;
inline constexpr std::uint32_t GetMonitorSetup = 0xA0286840;
inline constexpr std::uint32_t GetVoltParam = 0xA0286880;
inline constexpr std::uint32_t GetCurrentVolt = 0xA0286884;
inline constexpr std::uint32_t GetFanParam = 0xA02868C0;
inline constexpr std::uint32_t GetCurrentFan = 0xA02868C4;
inline constexpr std::uint32_t GetTempParam = 0xA0286900;
inline constexpr std::uint32_t GetCurrentTemp = 0xA0286904;
// Access 2 asks for a handle opened for writing, access 1 for one opened for reading; the system
// checks this before the driver sees the request.
inline constexpr std::uint32_t SetWdtCounter = 0xA028A940;
inline constexpr std::uint32_t GetWdtCounter = 0xA0286944;
inline constexpr std::uint32_t SetWdtDOutMask = 0xA028A948;
// Access 3, so reading this mask needs a handle opened for both reading and writing.
inline constexpr std::uint32_t GetWdtDOutMask = 0xA028E94C;
// Access 0: any open handle will do, whatever rights it was opened with.
inline constexpr std::uint32_t StartWdt = 0xA0282950;
inline constexpr std::uint32_t StopWdt = 0xA0282954;
inline constexpr std::uint32_t RestartWdt = 0xA0282958;
inline constexpr std::uint32_t GetWdtStatus = 0xA028695C;
inline constexpr std::uint32_t GetWdtTimeout = 0xA0286960;
inline constexpr std::uint32_t ClearWdtTimeout = 0xA0282964;
inline constexpr std::uint32_t SetWdtResetMask = 0xA028A96C;
// Also access 3, although the operation takes no request bytes; the access cannot be worked out
// from the name or the sizes.
inline constexpr std::uint32_t GetWdtResetMask = 0xA028E970;
inline constexpr std::uint32_t SetDOut = 0xA028A980;
inline constexpr std::uint32_t GetDOut = 0xA0286984;
inline constexpr std::uint32_t SetRasErrOut = 0xA028A988;
inline constexpr std::uint32_t GetRasErrOut = 0xA028698C;
inline constexpr std::uint32_t GetDIn = 0xA028E9C0;
inline constexpr std::uint32_t ClearDIn = 0xA028A9C4;
inline constexpr std::uint32_t SetDInMask = 0xA028A9C8;
inline constexpr std::uint32_t GetDInMask = 0xA028E9CC;
inline constexpr std::uint32_t SetResetMask = 0xA028AA00;
inline constexpr std::uint32_t GetResetMask = 0xA0286A04;
inline constexpr std::uint32_t SetIdeErr = 0xA028AA40;
inline constexpr std::uint32_t GetEvent = 0xA0286A80;
inline constexpr std::uint32_t ClearEvent = 0xA028AA84;
// Function numbers jump to 0xC00 here, so the low half begins with 3, 7 or B rather than 2, 6, A
// or E: 0xC00 << 2 is 0x3000, and access 2 adds 0x8000.
inline constexpr std::uint32_t StartInsideBuzzer = 0xA028B000;
inline constexpr std::uint32_t StopInsideBuzzer = 0xA0283004;
inline constexpr std::uint32_t ChkInsideBuzzer = 0xA0287008;

// A mistyped digit in a code, or a wrong function or access here, stops the build of every source
// that includes this header. A new code needs its constant, its assertion and its row in the table
// below.
static_assert(GetDrvVersion == code(0xA00, 1));
static_assert(GetDrvVersionEx == code(0xA01, 1));
static_assert(GetMonitorSetup == code(0xA10, 1));
static_assert(GetVoltParam == code(0xA20, 1));
static_assert(GetCurrentVolt == code(0xA21, 1));
static_assert(GetFanParam == code(0xA30, 1));
static_assert(GetCurrentFan == code(0xA31, 1));
static_assert(GetTempParam == code(0xA40, 1));
static_assert(GetCurrentTemp == code(0xA41, 1));
static_assert(SetWdtCounter == code(0xA50, 2));
static_assert(GetWdtCounter == code(0xA51, 1));
static_assert(SetWdtDOutMask == code(0xA52, 2));
static_assert(GetWdtDOutMask == code(0xA53, 3));
static_assert(StartWdt == code(0xA54, 0));
static_assert(StopWdt == code(0xA55, 0));
static_assert(RestartWdt == code(0xA56, 0));
static_assert(GetWdtStatus == code(0xA57, 1));
static_assert(GetWdtTimeout == code(0xA58, 1));
static_assert(ClearWdtTimeout == code(0xA59, 0));
// The numbering skips 0xA5A, so a function number cannot be found by counting from its neighbour.
static_assert(SetWdtResetMask == code(0xA5B, 2));
static_assert(GetWdtResetMask == code(0xA5C, 3));
static_assert(SetDOut == code(0xA60, 2));
static_assert(GetDOut == code(0xA61, 1));
static_assert(SetRasErrOut == code(0xA62, 2));
static_assert(GetRasErrOut == code(0xA63, 1));
static_assert(GetDIn == code(0xA70, 3));
static_assert(ClearDIn == code(0xA71, 2));
static_assert(SetDInMask == code(0xA72, 2));
static_assert(GetDInMask == code(0xA73, 3));
static_assert(SetResetMask == code(0xA80, 2));
static_assert(GetResetMask == code(0xA81, 1));
static_assert(SetIdeErr == code(0xA90, 2));
static_assert(GetEvent == code(0xAA0, 1));
static_assert(ClearEvent == code(0xAA1, 2));
static_assert(StartInsideBuzzer == code(0xC00, 2));
static_assert(StopInsideBuzzer == code(0xC01, 0));
static_assert(ChkInsideBuzzer == code(0xC02, 1));

// One row of the operation table. Sizes are in bytes, and 0 means that no data passes in that
// direction.
struct Operation {
    std::uint32_t code;
    // Views a string literal, so it stays valid for the whole program.
    std::string_view name;
    std::uint32_t in;  // request bytes the driver reads
    std::uint32_t out; // reply bytes the driver writes
};

// One row for each code above. The order has no effect on lookup as long as the codes stay unique,
// since the first match wins. Some reads also take a request: GetDOut sends 1 byte and gets 1
// back, while GetEvent sends none and gets 5. Being inline, the table is a single object across
// all sources, so pointers to its rows can be compared.
inline constexpr Operation kOperations[] = {
    {GetDrvVersion, "GetDrvVersion", 0, 2},
    {GetDrvVersionEx, "GetDrvVersionEx", 0, 3},
    {GetMonitorSetup, "GetMonitorSetup", 0, 2},
    {GetVoltParam, "GetVoltParam", 0, 14},
    {GetCurrentVolt, "GetCurrentVolt", 0, 7},
    {GetFanParam, "GetFanParam", 0, 6},
    {GetCurrentFan, "GetCurrentFan", 0, 6},
    {GetTempParam, "GetTempParam", 0, 6},
    {GetCurrentTemp, "GetCurrentTemp", 0, 3},
    {SetWdtCounter, "SetWdtCounter", 1, 0},
    {GetWdtCounter, "GetWdtCounter", 0, 1},
    {SetWdtDOutMask, "SetWdtDOutMask", 2, 0},
    {GetWdtDOutMask, "GetWdtDOutMask", 1, 1},
    {StartWdt, "StartWdt", 0, 0},
    {StopWdt, "StopWdt", 0, 0},
    {RestartWdt, "RestartWdt", 0, 0},
    {GetWdtStatus, "GetWdtStatus", 0, 1},
    {GetWdtTimeout, "GetWdtTimeout", 0, 1},
    {ClearWdtTimeout, "ClearWdtTimeout", 0, 0},
    {SetWdtResetMask, "SetWdtResetMask", 1, 0},
    {GetWdtResetMask, "GetWdtResetMask", 0, 1},
    {SetDOut, "SetDOut", 2, 0},
    {GetDOut, "GetDOut", 1, 1},
    {SetRasErrOut, "SetRasErrOut", 2, 0},
    {GetRasErrOut, "GetRasErrOut", 1, 1},
    {GetDIn, "GetDIn", 1, 1},
    {ClearDIn, "ClearDIn", 1, 0},
    {SetDInMask, "SetDInMask", 2, 0},
    {GetDInMask, "GetDInMask", 1, 1},
    {SetResetMask, "SetResetMask", 1, 0},
    {GetResetMask, "GetResetMask", 0, 1},
    {SetIdeErr, "SetIdeErr", 1, 0},
    {GetEvent, "GetEvent", 0, 5},
    {ClearEvent, "ClearEvent", 5, 0},
    {StartInsideBuzzer, "StartInsideBuzzer", 4, 0},
    {StopInsideBuzzer, "StopInsideBuzzer", 0, 0},
    {ChkInsideBuzzer, "ChkInsideBuzzer", 0, 1},
};

// The operation of a code; null for a code the driver does not know.
constexpr const Operation* find(std::uint32_t code) {
    // Compares all 32 bits, access included: 0xA0286940 carries the function number of
    // SetWdtCounter but access 1 instead of 2, so it matches no row. The result points into the
    // constant table and is never freed.
    for (const auto& o : kOperations)
        if (o.code == code) return &o;
    // Callers have to check for null before reading the sizes or the name.
    return nullptr;
}

} // namespace hwsentry
