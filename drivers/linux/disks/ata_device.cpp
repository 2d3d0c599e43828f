/*
 * Turns one ATA command into a SCSI ATA PASS-THROUGH (16) request and reads the answer back as an
 * AtaOutcome. runAta does the I/O and hands what it got to interpretAnswer, which touches no
 * device and decides between success and failure. The checks run from the outside in: errno, host
 * and driver status, SCSI status, sense data, then the registers and data the command was meant to
 * return. The first one that fails decides the kind of failure.
 */
#include "ata_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostdisks {
namespace {

AtaOutcome failed(AtaFailure kind, const AtaCommand& c, std::string why) {
    AtaOutcome o;
    o.failure = kind;
    o.message = std::string(c.name) + ": " + why;
    return o;
}

// Prints the low byte as two digits, so 0x102 comes out as "02"; the mask keeps the text within
// the buffer.
std::string hex(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

} // namespace

AtaOutcome interpretAnswer(const AtaCommand& c, const ScsiResult& a, std::vector<std::uint8_t> data) {
    if (a.error) {
        AtaOutcome o = failed(AtaFailure::Transport, c, std::strerror(a.error));
        // A node that is no SCSI device at all (ENOTTY, EINVAL) cannot carry the command.
        if (a.error == ENOTTY || a.error == EINVAL) o.failure = AtaFailure::NoPassThrough;
        o.error = a.error;
        return o;
    }
    if (a.hostStatus || a.driverStatus)
        return failed(AtaFailure::Transport, c, "host status " + hex(a.hostStatus) + ", driver status " + hex(a.driverStatus));
    auto sense = decodeSense(a.sense);
    AtaOutcome o;
    if (sense && sense->registers) o.registers = *sense->registers;
    if (a.status != 0 && a.status != 2) return failed(AtaFailure::Transport, c, "SCSI status " + hex(a.status));
    if (a.status == 2 || (sense && sense->key != 0)) {
        if (!sense) return failed(AtaFailure::Transport, c, "check condition without sense data");
        // ILLEGAL REQUEST: invalid command operation code or invalid field in the CDB.
        if (sense->key == kSenseIllegalRequest && (sense->asc == 0x20 || sense->asc == 0x24))
            return failed(AtaFailure::NoPassThrough, c, "ATA PASS-THROUGH refused (sense 5/" + hex(sense->asc) + ")");
        // A command that asks for its registers gets them as a check condition even when it
        // worked: key 1, code 00/1D. That sense is therefore success, unless the status register,
        // which comes back in the command field, has the error or fault bit set.
        const bool passThroughInfo = sense->key == kSenseRecovered && sense->asc == 0x00 && sense->ascq == 0x1D;
        const bool ataError = sense->registers && (sense->registers->command & (kStatusError | kStatusFault));
        if (!passThroughInfo || ataError) {
            AtaOutcome e = failed(AtaFailure::DeviceError, c,
                                  "sense " + hex(sense->key) + "/" + hex(sense->asc) + "/" + hex(sense->ascq) +
                                      (sense->registers ? ", status " + hex(sense->registers->command) + ", error " +
                                                              hex(sense->registers->features)
                                                        : std::string()));
            e.registers = o.registers;
            return e;
        }
    }
    if (c.returnRegisters && !(sense && sense->registers))
        return failed(AtaFailure::NoRegisters, c, "no ATA registers in the answer");
    if (c.sectors() && a.transferred < kSectorSize)
        return failed(AtaFailure::ShortData, c, std::to_string(a.transferred) + " of 512 bytes");
    // Coming from runAta the buffer already has this size; a command without data ends with an
    // empty one.
    data.resize(c.sectors() * kSectorSize);
    o.data = std::move(data);
    return o;
}

AtaOutcome runAta(ScsiTransport& transport, const std::filesystem::path& node, const AtaCommand& command) {
    std::vector<std::uint8_t> data(command.sectors() * kSectorSize, 0);
    ScsiResult answer = transport.execute(node, passThrough16(command), data);
    return interpretAnswer(command, answer, std::move(data));
}

} // namespace hostdisks
