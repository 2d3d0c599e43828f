// Every driver operation as one row: what it sends, what it expects back and what it makes of it.
#include "driver_fixture.h"

#include <functional>
#include <ostream>
#include <protocols/hwsentry.h>
#include <string>

namespace {

using Call = std::function<int(CQMX_Ioctl&, int*)>;

// One successful driver call, used by both Operation tests: the first plays the reply and compares
// everything, the second makes the same call fail and uses only the code and the number of
// outputs. A row must describe a call that sends exactly one request.
struct Row {
    std::string name;
    // The object is passed in at call time because each test has its own io_, which does not exist
    // yet when the table is built. Setters ignore the pointer.
    Call call;           // outputs go to out[0], out[1], out[2]
    // Serves twice: the reply or failure is queued under this code, and the recorded request must
    // carry it.
    DWORD code;
    // Compared byte for byte. Values wider than a byte go low byte first: the buzzer's 600 is
    // 0x0258 and is sent as 0x58, 0x02. Only the low 16 bits are sent, so 0x10258 gives the same
    // two bytes.
    std::vector<BYTE> request;
    // The size the call asks for, checked apart from the bytes that are played back; 0 for
    // operations that return no data.
    DWORD replySize;
    // Bytes that belong to other items are filled with values that would decode differently, so
    // reading the wrong place shows up. For a bit that must read as clear, the other bits are set:
    // 0xFE, 0xFF gives 0 for setup item 4, whose bit is 0x01 in byte 0.
    std::vector<BYTE> reply;
    // Its length sets how many outputs are compared, at most the three that the tests provide. Fan
    // replies hold 16-bit counts, low byte first, and a larger count means a slower fan: 0xF4,
    // 0x01 is 500 and gives 2700, while 0xD2, 0x01 is 466 and gives 2897. A count of 0 must give 0
    // and not reach a division. Temperatures are signed bytes, so 0xF6 is -10.
    std::vector<int> outputs;
};

// Test names carry the row's name; gtest need not dump the bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Builds the 14-byte limits reply, seven slots of an upper and a lower byte. Limits(3, 186, 0)
// puts 186 in byte 6 and 0 in byte 7. The slot must be 0 to 6, as the writes are not checked.
std::vector<BYTE> Limits(int slot, BYTE upper, BYTE lower) {
    std::vector<BYTE> r(14, 0x55); // other items' bytes must not be read
    r[slot * 2] = upper;
    r[slot * 2 + 1] = lower;
    return r;
}

// Voltage items do not sit in the reply in item order: items 0, 1, 2 and 3 are found in slots 2,
// 3, 4 and 5, and items 4 and 5 in slots 0 and 1. Limits and current readings share this order,
// with two bytes a slot for limits and one for readings. The scale depends on the item: 206 is
// 3296 mV for items 0 and 4, or 16 mV a step, while for item 3 raw 181 is -72 and raw 36 is
// -11962, or 82 mV a step.
const std::vector<Row> kRows = {
    {"GetDrvVersion",
     [](CQMX_Ioctl& d, int* o) { return d.GetDrvVersion(o, o + 1); },
     hwsentry::GetDrvVersion,
     {},
     2,
     {1, 2},
     {1, 2}},
    {"GetDrvVersionEx",
     [](CQMX_Ioctl& d, int* o) { return d.GetDrvVersionEx(o, o + 1, o + 2); },
     hwsentry::GetDrvVersionEx,
     {},
     3,
     {3, 250, 7},
     {3, 250, 7}},
    {"GetMonitorSetup_0",
     [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(0, o); },
     hwsentry::GetMonitorSetup,
     {},
     2,
     {0x04, 0},
     {1}},
    {"GetMonitorSetup_4",
     [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(4, o); },
     hwsentry::GetMonitorSetup,
     {},
     2,
     {0xFE, 0xFF},
     {0}},
    {"GetMonitorSetup_8",
     [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(8, o); },
     hwsentry::GetMonitorSetup,
     {},
     2,
     {0, 0x08},
     {1}},
    {"GetMonitorSetup_9",
     [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(9, o); },
     hwsentry::GetMonitorSetup,
     {},
     2,
     {0xFF, 0xEF},
     {0}},
    {"GetVoltParam_1",
     [](CQMX_Ioctl& d, int* o) { return d.GetVoltParam(1, o, o + 1); },
     hwsentry::GetVoltParam,
     {},
     14,
     Limits(3, 186, 0),
     {4999, 0}},
    {"GetVoltParam_4",
     [](CQMX_Ioctl& d, int* o) { return d.GetVoltParam(4, o, o + 1); },
     hwsentry::GetVoltParam,
     {},
     14,
     Limits(0, 206, 1),
     {3296, 16}},
    {"GetVoltParam_3",
     [](CQMX_Ioctl& d, int* o) { return d.GetVoltParam(3, o, o + 1); },
     hwsentry::GetVoltParam,
     {},
     14,
     Limits(5, 181, 36),
     {-72, -11962}},
    {"GetCurrentVolt_0",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentVolt(0, o); },
     hwsentry::GetCurrentVolt,
     {},
     7,
     {9, 9, 206, 9, 9, 9, 9},
     {3296}},
    {"GetCurrentVolt_2",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentVolt(2, o); },
     hwsentry::GetCurrentVolt,
     {},
     7,
     {9, 9, 9, 9, 197, 9, 9},
     {11977}},
    {"GetCurrentVolt_5",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentVolt(5, o); },
     hwsentry::GetCurrentVolt,
     {},
     7,
     {9, 0, 9, 9, 9, 9, 9},
     {0}},
    {"GetFanParam_7",
     [](CQMX_Ioctl& d, int* o) { return d.GetFanParam(7, o); },
     hwsentry::GetFanParam,
     {},
     6,
     {1, 1, 0xF4, 0x01, 1, 1},
     {2700}},
    {"GetCurrentFan_6",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentFan(6, o); },
     hwsentry::GetCurrentFan,
     {},
     6,
     {0xD2, 0x01, 1, 1, 1, 1},
     {2897}},
    {"GetCurrentFan_7_Stopped",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentFan(7, o); },
     hwsentry::GetCurrentFan,
     {},
     6,
     {1, 1, 0, 0, 1, 1},
     {0}},
    {"GetTempParam_9",
     [](CQMX_Ioctl& d, int* o) { return d.GetTempParam(9, o); },
     hwsentry::GetTempParam,
     {},
     6,
     {0x2D, 0x11, 0xF6, 0x11, 0x11, 0x11},
     {-10}},
    {"GetCurrentTemp_9",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentTemp(9, o); },
     hwsentry::GetCurrentTemp,
     {},
     3,
     {0x11, 0x2D, 0x11},
     {45}},
    {"GetCurrentTemp_8_Zero",
     [](CQMX_Ioctl& d, int* o) { return d.GetCurrentTemp(8, o); },
     hwsentry::GetCurrentTemp,
     {},
     3,
     {0, 0x2D, 0x11},
     {0}},
    {"SetWdtCounter_5",
     [](CQMX_Ioctl& d, int*) { return d.SetWdtCounter(5); },
     hwsentry::SetWdtCounter,
     {0x05},
     0,
     {},
     {}},
    {"SetWdtCounter_255",
     [](CQMX_Ioctl& d, int*) { return d.SetWdtCounter(255); },
     hwsentry::SetWdtCounter,
     {0xFF},
     0,
     {},
     {}},
    {"GetWdtCounter",
     [](CQMX_Ioctl& d, int* o) { return d.GetWdtCounter(o); },
     hwsentry::GetWdtCounter,
     {},
     1,
     {200},
     {200}},
    {"SetWdtDOutMask",
     [](CQMX_Ioctl& d, int*) { return d.SetWdtDOutMask(4, 1); },
     hwsentry::SetWdtDOutMask,
     {4, 1},
     0,
     {},
     {}},
    {"GetWdtDOutMask",
     [](CQMX_Ioctl& d, int* o) { return d.GetWdtDOutMask(2, o); },
     hwsentry::GetWdtDOutMask,
     {2},
     1,
     {1},
     {1}},
    {"StartWdt", [](CQMX_Ioctl& d, int*) { return d.StartWdt(); }, hwsentry::StartWdt, {}, 0, {}, {}},
    {"StopWdt", [](CQMX_Ioctl& d, int*) { return d.StopWdt(); }, hwsentry::StopWdt, {}, 0, {}, {}},
    {"RestartWdt", [](CQMX_Ioctl& d, int*) { return d.RestartWdt(); }, hwsentry::RestartWdt, {}, 0, {}, {}},
    {"GetWdtStatus",
     [](CQMX_Ioctl& d, int* o) { return d.GetWdtStatus(o); },
     hwsentry::GetWdtStatus,
     {},
     1,
     {3},
     {3}},
    {"GetWdtTimeout",
     [](CQMX_Ioctl& d, int* o) { return d.GetWdtTimeout(o); },
     hwsentry::GetWdtTimeout,
     {},
     1,
     {1},
     {1}},
    {"ClearWdtTimeout",
     [](CQMX_Ioctl& d, int*) { return d.ClearWdtTimeout(); },
     hwsentry::ClearWdtTimeout,
     {},
     0,
     {},
     {}},
    {"SetWdtResetMask",
     [](CQMX_Ioctl& d, int*) { return d.SetWdtResetMask(1); },
     hwsentry::SetWdtResetMask,
     {1},
     0,
     {},
     {}},
    {"GetWdtResetMask",
     [](CQMX_Ioctl& d, int* o) { return d.GetWdtResetMask(o); },
     hwsentry::GetWdtResetMask,
     {},
     1,
     {1},
     {1}},
    {"SetDOut", [](CQMX_Ioctl& d, int*) { return d.SetDOut(3, 1); }, hwsentry::SetDOut, {3, 1}, 0, {}, {}},
    {"GetDOut", [](CQMX_Ioctl& d, int* o) { return d.GetDOut(4, o); }, hwsentry::GetDOut, {4}, 1, {1}, {1}},
    {"SetRasErrOut",
     [](CQMX_Ioctl& d, int*) { return d.SetRasErrOut(5, 1); },
     hwsentry::SetRasErrOut,
     {0x05, 0x01},
     0,
     {},
     {}},
    {"GetRasErrOut",
     [](CQMX_Ioctl& d, int* o) { return d.GetRasErrOut(5, o); },
     hwsentry::GetRasErrOut,
     {5},
     1,
     {1},
     {1}},
    {"GetDIn", [](CQMX_Ioctl& d, int* o) { return d.GetDIn(5, o); }, hwsentry::GetDIn, {5}, 1, {1}, {1}},
    {"ClearDIn", [](CQMX_Ioctl& d, int*) { return d.ClearDIn(1); }, hwsentry::ClearDIn, {1}, 0, {}, {}},
    {"SetDInMask",
     [](CQMX_Ioctl& d, int*) { return d.SetDInMask(5, 0); },
     hwsentry::SetDInMask,
     {5, 0},
     0,
     {},
     {}},
    {"GetDInMask",
     [](CQMX_Ioctl& d, int* o) { return d.GetDInMask(1, o); },
     hwsentry::GetDInMask,
     {1},
     1,
     {1},
     {1}},
    {"SetResetMask",
     [](CQMX_Ioctl& d, int*) { return d.SetResetMask(1); },
     hwsentry::SetResetMask,
     {1},
     0,
     {},
     {}},
    {"GetResetMask",
     [](CQMX_Ioctl& d, int* o) { return d.GetResetMask(o); },
     hwsentry::GetResetMask,
     {},
     1,
     {0},
     {0}},
    {"SetIdeErr", [](CQMX_Ioctl& d, int*) { return d.SetIdeErr(1); }, hwsentry::SetIdeErr, {1}, 0, {}, {}},
    {"GetEvent_15",
     [](CQMX_Ioctl& d, int* o) { return d.GetEvent(15, o); },
     hwsentry::GetEvent,
     {},
     5,
     {0, 0, 0, 0, 0x80},
     {1}},
    {"GetEvent_8",
     [](CQMX_Ioctl& d, int* o) { return d.GetEvent(8, o); },
     hwsentry::GetEvent,
     {},
     5,
     {0, 0, 0x01, 0, 0},
     {1}},
    {"GetEvent_14_Clear",
     [](CQMX_Ioctl& d, int* o) { return d.GetEvent(14, o); },
     hwsentry::GetEvent,
     {},
     5,
     {0xFF, 0xFF, 0xFF, 0xEF, 0xFF},
     {0}},
    {"ClearEvent_2",
     [](CQMX_Ioctl& d, int*) { return d.ClearEvent(2); },
     hwsentry::ClearEvent,
     {0x10, 0, 0, 0, 0},
     0,
     {},
     {}},
    {"ClearEvent_9",
     [](CQMX_Ioctl& d, int*) { return d.ClearEvent(9); },
     hwsentry::ClearEvent,
     {0, 0, 0x02, 0, 0},
     0,
     {},
     {}},
    {"StartInsideBuzzer",
     [](CQMX_Ioctl& d, int*) { return d.StartInsideBuzzer(600, 1000); },
     hwsentry::StartInsideBuzzer,
     {0x58, 0x02, 0xE8, 0x03},
     0,
     {},
     {}},
    {"StartInsideBuzzer_HighBitsDropped",
     [](CQMX_Ioctl& d, int*) { return d.StartInsideBuzzer(0x10258, 0x203E8); },
     hwsentry::StartInsideBuzzer,
     {0x58, 0x02, 0xE8, 0x03},
     0,
     {},
     {}},
    {"StopInsideBuzzer",
     [](CQMX_Ioctl& d, int*) { return d.StopInsideBuzzer(); },
     hwsentry::StopInsideBuzzer,
     {},
     0,
     {},
     {}},
    {"ChkInsideBuzzer",
     [](CQMX_Ioctl& d, int* o) { return d.ChkInsideBuzzer(o); },
     hwsentry::ChkInsideBuzzer,
     {},
     1,
     {1},
     {1}},
};

// Joins the opened driver of DriverTest with a table row as parameter. GoogleTest builds a new
// fixture for each test and row, so queued replies and recorded calls do not carry over.
class Operation : public DriverTest, public ::testing::WithParamInterface<Row> {};

// The reply has to be queued first, because the request is sent and answered inside the call.
TEST_P(Operation, SendsItsRequestAndDecodesTheReply) {
    const Row& row = GetParam();
    reply(row.code, row.reply);
    // No row expects -1, so an output that the call leaves unwritten fails the comparison at the
    // end.
    int out[3] = {-1, -1, -1};
    EXPECT_EQ(row.call(io_, out), 1);
    auto calls = device_.calls();
    // Stops the test before calls[0] is read from an empty list. It also limits the table to
    // single-request operations, which is why the ClearEvent rows use items 2 and 9: items 10 to
    // 15 send a second request.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, row.code);
    EXPECT_EQ(calls[0].request, row.request);
    EXPECT_EQ(calls[0].replySize, row.replySize);
    for (std::size_t i = 0; i < row.outputs.size(); ++i) EXPECT_EQ(out[i], row.outputs[i]) << "output " << i;
}

// A failed request gives 0 in the outputs, unlike a refused argument, which gives -999, so a
// caller can tell the two apart only by the outputs, as both return 0. This holds for voltage item
// 3 as well, although its raw 36 already means -11962: a raw 0 has to decode to 0 and not follow
// the scale down.
TEST_P(Operation, FailedCallGivesZeroAfterOneAttempt) {
    const Row& row = GetParam();
    fail(row.code, ERROR_GEN_FAILURE);
    int out[3] = {-1, -1, -1};
    EXPECT_EQ(row.call(io_, out), 0);
    // Exactly one request and, below, no sleep on the virtual clock: a driver call is neither
    // repeated nor delayed after an error. Adding a retry would break this for every row.
    EXPECT_EQ(device_.calls().size(), 1u);
    EXPECT_TRUE(clock_.sleeps().empty());
    // Outputs come from the zeroed reply buffer.
    for (std::size_t i = 0; i < row.outputs.size(); ++i) EXPECT_EQ(out[i], 0) << "output " << i;
}

// The row's name becomes the end of the test name, so names must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DriverTable, Operation, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// A call with an argument out of range. It has no code or reply, since the call must return before
// it reaches the device.
struct Refusal {
    std::string name;
    Call call;
    int outputs; // how many outputs receive -999
};

// Test names carry the row's name; gtest need not dump the bytes.
void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

// The rows sit just outside the accepted ranges, several of which kRows touches from the inside:
// the watchdog counter takes 5 and 255 but not 4 or 256. Items share one numbering, with voltages
// at 0 to 5, fans at 6 and 7 and temperatures at 8 and 9, so a fan call refuses 5 and 8. Outputs
// and inputs count from 1, so 0 is refused there, and flags and levels may only be 0 or 1.
const std::vector<Refusal> kRefusals = {
    {"GetMonitorSetup_10", [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(10, o); }, 1},
    {"GetMonitorSetup_Minus1", [](CQMX_Ioctl& d, int* o) { return d.GetMonitorSetup(-1, o); }, 1},
    {"GetVoltParam_6", [](CQMX_Ioctl& d, int* o) { return d.GetVoltParam(6, o, o + 1); }, 2},
    {"GetCurrentVolt_6", [](CQMX_Ioctl& d, int* o) { return d.GetCurrentVolt(6, o); }, 1},
    {"GetCurrentVolt_Minus1", [](CQMX_Ioctl& d, int* o) { return d.GetCurrentVolt(-1, o); }, 1},
    {"GetFanParam_5", [](CQMX_Ioctl& d, int* o) { return d.GetFanParam(5, o); }, 1},
    {"GetFanParam_8", [](CQMX_Ioctl& d, int* o) { return d.GetFanParam(8, o); }, 1},
    {"GetCurrentFan_8", [](CQMX_Ioctl& d, int* o) { return d.GetCurrentFan(8, o); }, 1},
    {"GetTempParam_7", [](CQMX_Ioctl& d, int* o) { return d.GetTempParam(7, o); }, 1},
    {"GetCurrentTemp_10", [](CQMX_Ioctl& d, int* o) { return d.GetCurrentTemp(10, o); }, 1},
    {"SetWdtCounter_4", [](CQMX_Ioctl& d, int*) { return d.SetWdtCounter(4); }, 0},
    {"SetWdtCounter_256", [](CQMX_Ioctl& d, int*) { return d.SetWdtCounter(256); }, 0},
    {"SetWdtDOutMask_Output0", [](CQMX_Ioctl& d, int*) { return d.SetWdtDOutMask(0, 1); }, 0},
    {"SetWdtDOutMask_Flag2", [](CQMX_Ioctl& d, int*) { return d.SetWdtDOutMask(1, 2); }, 0},
    {"GetWdtDOutMask_5", [](CQMX_Ioctl& d, int* o) { return d.GetWdtDOutMask(5, o); }, 1},
    {"SetWdtResetMask_2", [](CQMX_Ioctl& d, int*) { return d.SetWdtResetMask(2); }, 0},
    {"SetDOut_Output5", [](CQMX_Ioctl& d, int*) { return d.SetDOut(5, 1); }, 0},
    {"SetDOut_LevelMinus1", [](CQMX_Ioctl& d, int*) { return d.SetDOut(1, -1); }, 0},
    {"GetDOut_0", [](CQMX_Ioctl& d, int* o) { return d.GetDOut(0, o); }, 1},
    {"SetRasErrOut_Channel4", [](CQMX_Ioctl& d, int*) { return d.SetRasErrOut(4, 1); }, 0},
    {"SetRasErrOut_Level2", [](CQMX_Ioctl& d, int*) { return d.SetRasErrOut(5, 2); }, 0},
    {"GetRasErrOut_4", [](CQMX_Ioctl& d, int* o) { return d.GetRasErrOut(4, o); }, 1},
    {"GetDIn_0", [](CQMX_Ioctl& d, int* o) { return d.GetDIn(0, o); }, 1},
    {"GetDIn_6", [](CQMX_Ioctl& d, int* o) { return d.GetDIn(6, o); }, 1},
    {"ClearDIn_6", [](CQMX_Ioctl& d, int*) { return d.ClearDIn(6); }, 0},
    {"SetDInMask_Input6", [](CQMX_Ioctl& d, int*) { return d.SetDInMask(6, 0); }, 0},
    {"SetDInMask_Flag2", [](CQMX_Ioctl& d, int*) { return d.SetDInMask(1, 2); }, 0},
    {"GetDInMask_0", [](CQMX_Ioctl& d, int* o) { return d.GetDInMask(0, o); }, 1},
    {"SetResetMask_2", [](CQMX_Ioctl& d, int*) { return d.SetResetMask(2); }, 0},
    {"SetIdeErr_2", [](CQMX_Ioctl& d, int*) { return d.SetIdeErr(2); }, 0},
    {"GetEvent_16", [](CQMX_Ioctl& d, int* o) { return d.GetEvent(16, o); }, 1},
    {"GetEvent_Minus1", [](CQMX_Ioctl& d, int* o) { return d.GetEvent(-1, o); }, 1},
    {"ClearEvent_16", [](CQMX_Ioctl& d, int*) { return d.ClearEvent(16); }, 0},
    {"ClearEvent_17", [](CQMX_Ioctl& d, int*) { return d.ClearEvent(17); }, 0},
};

// A fixture of its own, because the parameter type is part of the class and these rows are of type
// Refusal.
class Refused : public DriverTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, ReturnsZeroWritesMinus999AndAsksNothing) {
    const Refusal& row = GetParam();
    // A start value that differs from both -999 and 0, so an untouched output can be told from a
    // refused one and from a failed request.
    int out[3] = {7, 7, 7};
    EXPECT_EQ(row.call(io_, out), 0);
    // The channel is open at this point, so the empty list shows that the argument check stopped
    // the call and not a closed handle.
    EXPECT_TRUE(device_.calls().empty());
    // Checks all three places, also those the call was not given: GetVoltParam_6 must leave -999,
    // -999, 7, and a refused setter 7, 7, 7.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], i < row.outputs ? -999 : 7) << "output " << i;
}

INSTANTIATE_TEST_SUITE_P(DriverTable, Refused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

// The item numbers here are valid, so the null pointer alone causes the refusal. One null among
// two outputs is enough, whether it comes first or second, and the -999 of other refusals must not
// be written through it.
TEST_F(DriverTest, NullOutputsAreRefusedWithoutARequest) {
    int one = 0;
    EXPECT_EQ(io_.GetCurrentVolt(0, nullptr), 0);
    EXPECT_EQ(io_.GetVoltParam(0, &one, nullptr), 0);
    EXPECT_EQ(io_.GetDrvVersion(nullptr, &one), 0);
    EXPECT_EQ(io_.GetEvent(1, nullptr), 0);
    EXPECT_EQ(io_.GetDIn(1, nullptr), 0);
    EXPECT_EQ(io_.GetWdtStatus(nullptr), 0);
    // Nothing may be sent even though the channel is open: the pointers have to be checked before
    // the request, not when the reply is decoded.
    EXPECT_TRUE(device_.calls().empty());
}

} // namespace
