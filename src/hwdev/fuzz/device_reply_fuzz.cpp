// Device replies as a faulty driver, controller or disk may give them: decoded by the monitoring
// channel, the mirror controller path and the SMART disk requests without reading past a buffer.
#include "diskhealth.h"
#include "hwdev.h"

#include "platform/testing/temp_machine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ntddscsi.h>
#include <protocols/hwsentry.h>
#include <protocols/smdriver.h>
#include <vector>

namespace {

using platform::testing::RecordingDevice;
using platform::testing::ScriptedReply;

// The controller path sends this one code for its requests and tells them apart by the function in
// the header, so a single scripted reply covers them.
constexpr DWORD kMiniport = IOCTL_SCSI_MINIPORT;
constexpr DWORD kSmartVersion = SMART_GET_VERSION, kSmartSend = SMART_SEND_DRIVE_COMMAND,
                kSmartReceive = SMART_RCV_DRIVE_DATA;
constexpr const char* kScsiPort = "scsi0:";
constexpr const char* kDrive = "PhysicalDrive0";

// Every monitoring-driver code: an operation's reply comes whichever code it uses.
constexpr std::array<DWORD, 37> kDriverCodes = {hwsentry::GetDrvVersion,     hwsentry::GetDrvVersionEx,
                                                hwsentry::GetMonitorSetup,   hwsentry::GetVoltParam,
                                                hwsentry::GetCurrentVolt,    hwsentry::GetFanParam,
                                                hwsentry::GetCurrentFan,     hwsentry::GetTempParam,
                                                hwsentry::GetCurrentTemp,    hwsentry::SetWdtCounter,
                                                hwsentry::GetWdtCounter,     hwsentry::SetWdtDOutMask,
                                                hwsentry::GetWdtDOutMask,    hwsentry::StartWdt,
                                                hwsentry::StopWdt,           hwsentry::RestartWdt,
                                                hwsentry::GetWdtStatus,      hwsentry::GetWdtTimeout,
                                                hwsentry::ClearWdtTimeout,   hwsentry::SetWdtResetMask,
                                                hwsentry::GetWdtResetMask,   hwsentry::SetDOut,
                                                hwsentry::GetDOut,           hwsentry::SetRasErrOut,
                                                hwsentry::GetRasErrOut,      hwsentry::GetDIn,
                                                hwsentry::ClearDIn,          hwsentry::SetDInMask,
                                                hwsentry::GetDInMask,        hwsentry::SetResetMask,
                                                hwsentry::GetResetMask,      hwsentry::SetIdeErr,
                                                hwsentry::GetEvent,          hwsentry::ClearEvent,
                                                hwsentry::StartInsideBuzzer, hwsentry::StopInsideBuzzer,
                                                hwsentry::ChkInsideBuzzer};

// Success is listed twice, so two of the six indexes let a reply through as carried out, while the
// other four exercise the failure paths. ERROR_BUSY sends the driver channel into its retry loop.
constexpr std::array<DWORD, 6> kErrors = {ERROR_SUCCESS, ERROR_SUCCESS, ERROR_GEN_FAILURE,
                                          ERROR_BUSY, ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA};

// The controller's reply header, answered for `function`, so that the data area is decoded too.
std::vector<BYTE> Framed(ULONG function, ULONG length, const std::vector<BYTE>& data) {
    // The header area must exist before writeReply fills it; the data then follows directly behind
    // it, which is where SmiRequest has its data field.
    std::vector<BYTE> r(smdriver::kHeaderLength, 0);
    // The answered() code is what Succeeded() compares with, so without it nearly every controller
    // operation would return before decoding. The length is passed on as given and never compared
    // with data.size(), so 600 can be announced over 10 bytes of data.
    smdriver::writeReply(r, smdriver::answered(function), length);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// Opened once: opening the disk asks for the process's privileges, which is slow and fuzzes nothing.
struct Machine {
    // Members are built in this order: device refers into machine, so machine has to come first.
    platform::testing::TempMachine machine;
    RecordingDevice& device = machine.useRecordingDevice();
    CQMX_Ioctl io;
    CQMX_SmiIoctl smi;
    HANDLE drive = INVALID_HANDLE_VALUE;
    Machine() {
        machine.useVirtualClock(); // the channel's busy retries wait on it
        // The names must be registered before the opens below, because opening an unknown device
        // fails.
        device.addDevice("Hwsentry");
        device.addDevice(kScsiPort);
        device.addDevice(kDrive);
        // The open calls return 0 for success, the reverse of the operations. A failed setup
        // aborts, since operations on an unopened channel return early and the fuzzer would run
        // without decoding anything.
        if (io.GetDrvHandle() != 0) std::abort();
        // GetSmiDrvHandle keeps a port only when its probe is answered with the matching function
        // code, so this reply has to be in place before the call.
        device.setDefault(kMiniport, {ERROR_SUCCESS, Framed(smdriver::Probe, 0, {})}, kScsiPort);
        if (smi.GetSmiDrvHandle() != 0) std::abort();
        drive = OpenSMART(0);
        if (drive == INVALID_HANDLE_VALUE) std::abort();
    }
};

// Null until LLVMFuzzerInitialize has run; the fuzzer calls that once before the first input, and
// LLVMFuzzerTestOneInput relies on it without a check.
Machine* g_machine = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static storage keeps the object alive after this function returns, so the pointer stays
    // valid for every later input.
    static Machine machine;
    g_machine = &machine;
    return 0;
}

// The input is a script of up to 16 steps, each choosing an operation and the reply it will meet.
// Neither results nor outputs are compared with anything; a run only shows whether decoding gets
// through the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordingDevice& device = g_machine->device;
    CQMX_Ioctl& io = g_machine->io;
    CQMX_SmiIoctl& smi = g_machine->smi;
    HANDLE drive = g_machine->drive;
    FuzzedDataProvider in(data, size);

    // Shared outputs that the lambdas capture by reference, so they must outlive ops. Values left
    // by one step are still there in the next.
    int a = 0, b = 0, c = 0;
    // The readers clear and fill a full set of 30 records whatever the reply holds, so a shorter
    // array here would be overrun by the harness itself.
    SMARTATTRIBUTE attributes[30];
    SMARTATTRTHRESHOLD thresholds[30];
    IDEVICEINFO info;
    GETVERSIONINPARAMS version;
    // Each operation with the controller function it is answered for (0: not a controller request).
    const std::array<std::pair<ULONG, std::function<void(int)>>, 31> ops = {{
        {0,
         [&](int n) {
             io.GetDrvVersion(&a, &b);
             (void)n;
         }},
        {0, [&](int) { io.GetDrvVersionEx(&a, &b, &c); }},
        {0, [&](int n) { io.GetMonitorSetup(n, &a); }},
        {0, [&](int n) { io.GetVoltParam(n, &a, &b); }},
        {0, [&](int n) { io.GetCurrentVolt(n, &a); }},
        {0, [&](int n) { io.GetFanParam(n, &a); }},
        {0, [&](int n) { io.GetCurrentFan(n, &a); }},
        {0, [&](int n) { io.GetTempParam(n, &a); }},
        {0, [&](int n) { io.GetCurrentTemp(n, &a); }},
        {0, [&](int) { io.GetWdtCounter(&a); }},
        {0, [&](int n) { io.GetWdtDOutMask(n, &a); }},
        {0, [&](int) { io.GetWdtStatus(&a); }},
        {0, [&](int) { io.GetWdtTimeout(&a); }},
        {0, [&](int) { io.GetWdtResetMask(&a); }},
        {0, [&](int n) { io.GetDOut(n, &a); }},
        {0, [&](int n) { io.GetRasErrOut(n, &a); }},
        {0, [&](int n) { io.GetDIn(n, &a); }},
        {0, [&](int n) { io.GetDInMask(n, &a); }},
        {0, [&](int n) { io.GetEvent(n, &a); }},
        {0, [&](int) { io.ChkInsideBuzzer(&a); }},
        {smdriver::ArrayStatus, [&](int) { smi.GetSmiAryStatus(&a); }},
        {smdriver::DeviceStatus, [&](int n) { smi.GetSmiDevStatus(n, &a, &b); }},
        {smdriver::AccessStatus, [&](int) { smi.GetSmiAccessStatus(&a); }},
        {smdriver::SmartStatus, [&](int n) { smi.GetSmiSMARTStatus(n, &a); }},
        {smdriver::ReadSmartAttributes, [&](int n) { smi.ReadSmiSMARTAttribute(n, attributes); }},
        {smdriver::ReadSmartThresholds, [&](int n) { smi.ReadSmiSMARTAttributeThresholds(n, thresholds); }},
        {smdriver::IdentifyDevice, [&](int n) { smi.GetSmiIdentifyDevice(n, &info); }},
        {0, [&](int) { GetSMARTVersion(drive, &version); }},
        {0, [&](int) { GetSMARTStatus(drive, &a); }},
        {0,
         [&](int) {
             // Both readers run in one step and meet the same scripted reply.
             ReadSMARTAttribute(drive, attributes);
             ReadSMARTAttributeThresholds(drive, thresholds);
         }},
        {0, [&](int) { GetIdentifyDevice(drive, &info); }},
    }};

    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        // The order of the draws and of the entries in ops gives the input its meaning; changing
        // either makes saved inputs run different steps.
        const auto& [function, op] = ops[in.ConsumeIntegralInRange<std::size_t>(0, ops.size() - 1)];
        // One below the lowest item and one above the highest event item, 15, so the refusals of
        // out-of-range arguments are run too.
        const int item = in.ConsumeIntegralInRange<int>(-1, 16);
        const DWORD error = kErrors[in.ConsumeIntegralInRange<std::size_t>(0, kErrors.size() - 1)];
        // For function 0 the short circuit draws no flag, so those steps use up less input.
        const bool framed = function != 0 && in.ConsumeBool();
        const ULONG length = framed ? in.ConsumeIntegral<std::uint16_t>() : 0;
        // Up to 1024 bytes, twice the 512-byte SMART page, gives replies both shorter and longer
        // than the buffers. Fewer bytes come back when the input runs out.
        std::vector<BYTE> bytes = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(0, 1024));
        // Unframed bytes go out raw, so for a controller request their beginning stands where the
        // header is expected.
        ScriptedReply reply{error, framed ? Framed(function, length, bytes) : std::move(bytes)};
        // The reply is set for every code and device before the operation runs, so nothing
        // scripted by an earlier step or input remains in effect.
        for (DWORD code : kDriverCodes) device.setDefault(code, reply);
        device.setDefault(kMiniport, reply, kScsiPort);
        for (DWORD code : {kSmartVersion, kSmartSend, kSmartReceive}) device.setDefault(code, reply, kDrive);
        op(item);
    }

    device.clear(); // the record of calls would grow without end
    return 0;
}
