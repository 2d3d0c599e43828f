// The operating system's SMART requests on a physical drive: SENDCMDINPARAMS in, SENDCMDOUTPARAMS out.
#include "requests.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace board {
namespace {

constexpr std::uint32_t kSmartGetVersion = 0x00074080;
constexpr std::uint32_t kSmartSendDriveCommand = 0x0007C084;
constexpr std::uint32_t kSmartRcvDriveData = 0x0007C088;

// SENDCMDINPARAMS without its one-byte buffer; SENDCMDOUTPARAMS up to its data.
constexpr std::size_t kCommandSize = 32;
constexpr std::size_t kReplyHeader = 16;
constexpr std::size_t kRegistersSize = 8;
constexpr std::size_t kSectorSize = 512;

// Carries the error code on and, when the caller's buffer holds the 16-byte header, the driver and
// IDE error bytes at offsets 4 and 5. With a smaller buffer `bytes` stays empty, so a failed
// request returns no more than the caller has room for.
Reply withStatus(const DriveAnswer& a, std::uint32_t outSize) {
    Reply r;
    r.error = a.error;
    if (outSize >= kReplyHeader) {
        r.bytes.assign(kReplyHeader, 0);
        r.bytes[4] = a.driverError;
        r.bytes[5] = a.ideError;
    }
    return r;
}

// The first four bytes give the length of the data, which follows the 16-byte header. There is no
// check against the output buffer here: smartDriveRequest must compare outSize before it calls
// this.
Reply dataReply(const Bytes& data) {
    Reply r;
    r.bytes.assign(kReplyHeader, 0);
    putU32(r.bytes, 0, static_cast<std::uint32_t>(data.size()));
    r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    return r;
}

} // namespace

DriveAnswer driveFailure(std::uint32_t error, std::uint8_t driverError, std::uint8_t ideError) {
    DriveAnswer a;
    a.error = error;
    a.driverError = driverError;
    a.ideError = ideError;
    return a;
}

// Returns the number between prefix and suffix, or -1. Only the name is lowered, so callers must
// pass prefix and suffix in lower case. With the prefix "disk" and no suffix, "Disk12" gives 12
// and "disk" gives -1.
int numberedDevice(const std::string& name, const std::string& prefix, const std::string& suffix, std::size_t maxDigits) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The length test comes first: it leaves room for at least one digit and keeps the unsigned
    // subtractions here and below from wrapping.
    if (n.size() <= prefix.size() + suffix.size() || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    // std::stoi throws on a number beyond int, so maxDigits must not exceed 9.
    if (digits.size() > maxDigits || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    // Gives each number one spelling: "0" passes, "00" and "07" do not.
    if (digits.size() > 1 && digits[0] == '0') return -1;
    return std::stoi(digits);
}

// Copies at most `width` bytes and adds neither padding nor a terminator, so a shorter text leaves
// the rest of the field as it was. The caller must make sure that `b` is long enough.
void putText(std::span<std::uint8_t> b, std::size_t at, std::size_t width, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}

Reply smartDriveRequest(SmartDrive& drive, int index, std::uint32_t code, const Bytes& in, std::uint32_t outSize) {
    if (code == kSmartGetVersion) {
        Reply r;
        r.operation = "SMART_GET_VERSION";
        if (!drive.smartInterface()) {
            r.error = ERROR_INVALID_FUNCTION;
        } else if (outSize < 24) {
            r.error = ERROR_INVALID_PARAMETER;
        } else {
            r.bytes.assign(24, 0);
            r.bytes[0] = 1;  // bVersion
            r.bytes[1] = 1;  // bRevision
            // The map has one bit per drive in a single byte: index 2 gives 4, and an index of 8
            // or more gives 0.
            r.bytes[3] = index >= 0 && index < 8 ? static_cast<std::uint8_t>(1u << index) : 0;  // bIDEDeviceMap
            putU32(r.bytes, 4, 0x00000005);  // CAP_ATA_ID_CMD | CAP_SMART_CMD
        }
        return r;
    }
    if (code != kSmartSendDriveCommand && code != kSmartRcvDriveData) {
        Reply r;
        r.error = ERROR_INVALID_FUNCTION;
        return r;
    }
    const bool receive = code == kSmartRcvDriveData;
    const char* name = receive ? "SMART_RCV_DRIVE_DATA" : "SMART_SEND_DRIVE_COMMAND";
    auto finish = [&](Reply r) {
        r.operation = name;
        return r;
    };
    auto fail = [&](std::uint32_t error, std::uint8_t driverError, std::uint8_t ideError) {
        return finish(withStatus(driveFailure(error, driverError, ideError), outSize));
    };
    if (in.size() < kCommandSize || outSize < kReplyHeader) return fail(ERROR_INVALID_PARAMETER, 0, 0);
    // SENDCMDINPARAMS starts with a four-byte buffer size, so the registers begin at offset 4. The
    // size check above keeps these reads inside `in`.
    const std::uint8_t features = in[4], cylLow = in[7], cylHigh = in[8], command = in[10];
    const bool smartCommand = command == 0xB0;
    if (smartCommand && (cylLow != 0x4F || cylHigh != 0xC2)) return fail(ERROR_INVALID_PARAMETER, kSmartInvalidRegister, 0);

    // The control code limits the command: 0xEC, 0xD0 and 0xD1 pass only on the receive code,
    // 0xD8, 0xD9 and 0xDA only on the send code. Any other pairing is refused before the drive is
    // asked.
    const bool switchSmart = !receive && smartCommand && (features == 0xD8 || features == 0xD9);
    const bool status = !receive && smartCommand && features == 0xDA;
    const bool page = receive && (command == 0xEC || (smartCommand && (features == 0xD0 || features == 0xD1)));
    if (!switchSmart && !status && !page) return fail(ERROR_INVALID_PARAMETER, kSmartInvalidCommand, 0);
    // A status reply takes 16 + 8 = 24 bytes and a page 16 + 512 = 528. A switch returns the bare
    // header, for which the first size check is enough.
    if (status && outSize < kReplyHeader + kRegistersSize) return fail(ERROR_INVALID_PARAMETER, 0, 0);
    if (page && outSize < kReplyHeader + kSectorSize) return fail(ERROR_INVALID_PARAMETER, 0, 0);

    DriveAnswer a = command == 0xEC ? drive.identify() : drive.smart(features);
    if (a.error) return finish(withStatus(a, outSize));
    if (switchSmart) return finish(dataReply({}));
    if (status) {
        if (a.data.size() != 2) return fail(kErrorIoDevice, kSmartIdeError, 0);
        // The returned IDEREGS: features, count, number, cylinder low, cylinder high, drive/head, status.
        return finish(dataReply({0xDA, 0x01, 0x01, a.data[0], a.data[1], 0xA0, 0x50, 0x00}));
    }
    // Room was checked for exactly one sector and dataReply copies whatever length it gets, so any
    // other length must stop here.
    if (a.data.size() != kSectorSize) return fail(kErrorIoDevice, kSmartIdeError, 0);
    return finish(dataReply(a.data));
}

std::string diskOperationName(std::uint32_t code) {
    if (code == kSmartGetVersion) return "SMART_GET_VERSION";
    if (code == kSmartRcvDriveData) return "SMART_RCV_DRIVE_DATA";
    if (code == kSmartSendDriveCommand) return "SMART_SEND_DRIVE_COMMAND";
    return {};
}

Essentials describeDiskRequest(std::uint32_t code, const Bytes& in, const Bytes& out) {
    Essentials e;
    if ((code != kSmartSendDriveCommand && code != kSmartRcvDriveData) || in.size() < kCommandSize) return e;
    const std::uint8_t features = in[4], command = in[10];
    static constexpr std::pair<std::uint8_t, const char*> kFeatures[] = {
        {0xD0, "READ ATTRIBUTES"}, {0xD1, "READ THRESHOLDS"}, {0xD8, "ENABLE SMART"},
        {0xD9, "DISABLE SMART"},   {0xDA, "RETURN STATUS"}};
    if (command == 0xEC) e.request = "IDENTIFY";
    for (auto [f, name] : kFeatures)
        if (command == 0xB0 && features == f) e.request = name;
    if (e.request.empty()) e.request = "command " + std::to_string(command);
    // RETURN STATUS answers in the cylinder registers: 4F C2 within the thresholds, F4 2C beyond.
    if (command == 0xB0 && features == 0xDA && out.size() >= kReplyHeader + 5)
        e.reply = out[kReplyHeader + 3] == 0xF4 && out[kReplyHeader + 4] == 0x2C ? "threshold exceeded" : "within thresholds";
    if (out.size() >= 6 && (out[4] || out[5]))
        e.reply = "driver error " + std::to_string(out[4]) + ", ATA error " + std::to_string(out[5]);
    return e;
}

} // namespace board
