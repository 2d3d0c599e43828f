// One ATA command through the transport and what came of it, in the terms of the ATA command set.
#pragma once

#include "ata.h"
#include "transport.h"

#include <string>
#include <vector>

namespace hostdisks {

enum class AtaFailure {
    None,
    NoPassThrough,  // the device or a bridge before it does not take ATA PASS-THROUGH
    DeviceError,    // the disk aborted the command or reported an error
    Transport,      // the node could not be opened or the kernel refused the ioctl
    ShortData,      // fewer data bytes than the command returns
    NoRegisters,    // the registers asked for did not come back
};

struct AtaOutcome {
    AtaFailure failure = AtaFailure::None;
    AtaRegisters registers;  // the returned registers, when the device sent them
    std::vector<std::uint8_t> data;
    int error = 0;           // errno for a transport failure
    std::string message;     // for people: what happened
    bool ok() const { return failure == AtaFailure::None; }
};

// How the answer of the transport reads for this command. Pure, so that odd answers can be fuzzed.
AtaOutcome interpretAnswer(const AtaCommand& command, const ScsiResult& answer, std::vector<std::uint8_t> data);

AtaOutcome runAta(ScsiTransport& transport, const std::filesystem::path& node, const AtaCommand& command);

} // namespace hostdisks
