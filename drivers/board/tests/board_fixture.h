// A board model on a temporary machine with a virtual clock, and the request helpers the tests share.
#pragma once

#include "devices.h"
#include "model.h"

#include "platform/testing/temp_machine.h"

#include <cstdint>
#include <ntddscsi.h>
#include <protocols/hwsentry.h>
#include <string>
#include <vector>

namespace board::testing {

using Bytes = std::vector<std::uint8_t>;

// Control codes of the monitoring driver used by the tests.
enum : std::uint32_t {
    kGetDrvVersion = hwsentry::GetDrvVersion,
    kGetMonitorSetup = hwsentry::GetMonitorSetup,
    kGetVoltParam = hwsentry::GetVoltParam,
    kGetCurrentVolt = hwsentry::GetCurrentVolt,
    kGetCurrentFan = hwsentry::GetCurrentFan,
    kGetCurrentTemp = hwsentry::GetCurrentTemp,
    kSetWdtCounter = hwsentry::SetWdtCounter,
    kGetWdtCounter = hwsentry::GetWdtCounter,
    kSetWdtDOutMask = hwsentry::SetWdtDOutMask,
    kStopWdt = hwsentry::StopWdt,
    kGetWdtStatus = hwsentry::GetWdtStatus,
    kGetWdtTimeout = hwsentry::GetWdtTimeout,
    kSetWdtResetMask = hwsentry::SetWdtResetMask,
    kSetDOut = hwsentry::SetDOut,
    kGetDOut = hwsentry::GetDOut,
    kSetRasErrOut = hwsentry::SetRasErrOut,
    kGetDIn = hwsentry::GetDIn,
    kSetDInMask = hwsentry::SetDInMask,
    kGetEvent = hwsentry::GetEvent,
    kClearEvent = hwsentry::ClearEvent,
    kStartInsideBuzzer = hwsentry::StartInsideBuzzer,
    kChkInsideBuzzer = hwsentry::ChkInsideBuzzer,
    kScsiMiniport = IOCTL_SCSI_MINIPORT,
    kSmartGetVersion = SMART_GET_VERSION,
    kSmartSend = SMART_SEND_DRIVE_COMMAND,
    kSmartRcv = SMART_RCV_DRIVE_DATA,
};

class SimFixture {
public:
    SimFixture() : clock_(machine_.useVirtualClock()) {}

    platform::VirtualClock& clock() { return clock_; }
    Model& sim() { return sim_; }
    Board& board() { return sim_.board(); }

    Reply call(const std::string& device, std::uint32_t code, Bytes in = {}, std::uint32_t outSize = 64) {
        return serveRequest(sim_, device, code, in, outSize);
    }
    Reply driver(std::uint32_t code, Bytes in = {}, std::uint32_t outSize = 16) {
        return call("Hwsentry", code, in, outSize);
    }
    // Lets time pass on the virtual clock (the daemon's loop calls update the same way).
    void pass(Millis ms) {
        clock_.advance(ms);
        sim_.update();
    }

private:
    platform::testing::TempMachine machine_;
    platform::VirtualClock& clock_;
    Model sim_;
};

// An SRB_IO_CONTROL request of the mirror controller with a zeroed data area.
inline Bytes miniport(std::uint32_t function, std::uint32_t drive, std::uint32_t length,
                      const char* signature = "SMDRIVER") {
    Bytes b = miniportRequestBytes(function, drive, length);
    for (int i = 0; i < 8; ++i)
        b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(signature[i]);
    return b;
}

// A SENDCMDINPARAMS of 35 bytes, as the system sends it.
inline Bytes driveCommand(std::uint8_t features, std::uint8_t command = 0xB0, std::uint8_t cylLow = 0x4F,
                          std::uint8_t cylHigh = 0xC2, std::uint32_t bufferSize = 512) {
    Bytes b(35, 0);
    putU32(b, 0, bufferSize);
    b[4] = features;
    b[5] = 1;
    b[6] = 1;
    b[7] = cylLow;
    b[8] = cylHigh;
    b[9] = 0xA0;
    b[10] = command;
    b[12] = 1;
    return b;
}

} // namespace board::testing
