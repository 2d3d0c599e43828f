/*
 * Helpers that the local readings share: labels, disk identity, requests to the controller's
 * driver and the decoding of its answers. miniport carries a request and returns the answer's data
 * area; asleep is built on it, and rebuildProgress decodes such an area without touching the
 * hardware.
 */
#include "local_common.h"

#include "cli/items.h"

#include <ntddscsi.h>
#include <protocols/smdriver.h>

#include <cstring>

namespace hwexporter {
namespace {

// The array may lack a terminator, so size bounds the read. The text ends at the first NUL and
// loses its outer spaces: "  AB 1 " gives "AB 1", and blanks alone give an empty string.
std::string field(const char* text, std::size_t size) {
    std::string s(text, size);
    s = s.substr(0, s.find('\0'));
    auto b = s.find_first_not_of(' ');
    auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

} // namespace

Labels itemLabels(int item) {
    return {{"chip", kChip}, {"item", std::to_string(item)}, {"sensor", itemName(item)}};
}

Identity identityOf(const _IDEVICEINFO& info) {
    return {field(info.sSerialNumber, sizeof info.sSerialNumber),
            field(info.sModelNumber, sizeof info.sModelNumber)};
}

std::optional<std::vector<BYTE>> miniport(CQMX_SmiIoctl& smi, DWORD function, int drive, DWORD length) {
    std::vector<BYTE> buf(smdriver::kHeaderLength + length);
    smdriver::writeRequest(buf, function, static_cast<std::uint32_t>(drive), length);
    DWORD got = 0;
    if (!DeviceIoControl(smi.m_hScsiPort, IOCTL_SCSI_MINIPORT, buf.data(), static_cast<DWORD>(buf.size()),
                         buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
        return std::nullopt;
    // The call can succeed although the function did not; that verdict is in the header's return
    // code.
    if (smdriver::word(buf, smdriver::header::kReturnCode) != smdriver::answered(function))
        return std::nullopt;
    return std::vector<BYTE>(buf.begin() + smdriver::kHeaderLength, buf.end());
}

bool asleep(CQMX_SmiIoctl& smi, int drive) {
    namespace at = smdriver::device_status;
    auto status = miniport(smi, smdriver::DeviceStatus, drive, smdriver::kDeviceStatusLength);
    // A failed request yields false: a drive counts as asleep only when the driver says so.
    return status && smdriver::word(*status, at::kPowerMode) == at::kStandby;
}

std::optional<double> rebuildProgress(std::span<const std::uint8_t> arrayStatus) {
    namespace at = smdriver::array_status;
    // The field is four bytes at offset 8, so at least 12 bytes are needed.
    if (arrayStatus.size() < at::kRebuildProgress + 4) return std::nullopt;
    const std::uint32_t tenths = smdriver::word(arrayStatus, at::kRebuildProgress);
    // Past 100 % the field is no progress (FFFFFFFFh: the controller knows none); a clamped 1 would
    // report a rebuild done that is not.
    if (tenths > 1000) return std::nullopt;
    // Tenths of a percent to a ratio: 455 (45.5 %) gives 0.455.
    return tenths / 1000.0;
}

const char* itemName(int eventNo) {
    return cli::itemName(eventNo);
}

} // namespace hwexporter
