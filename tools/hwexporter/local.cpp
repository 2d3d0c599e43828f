#include "local_common.h"

#include "cli/items.h"

#include <cstring>

namespace hwexporter {
namespace {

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
    constexpr DWORD kScsiMiniport = 0x0004D008, kHeader = 28;
    std::vector<BYTE> buf(kHeader + length);
    auto put = [&](int at, DWORD v) { std::memcpy(buf.data() + at, &v, 4); };
    put(0, kHeader);
    std::memcpy(buf.data() + 4, "SMDRIVER", 8);
    put(12, 300);
    put(16, function << 16 | static_cast<DWORD>(drive));
    put(24, length);
    DWORD got = 0, returnCode = 0;
    if (!DeviceIoControl(smi.m_hScsiPort, kScsiMiniport, buf.data(), static_cast<DWORD>(buf.size()),
                         buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
        return std::nullopt;
    std::memcpy(&returnCode, buf.data() + 20, 4);
    if (returnCode != (0x80000000u | function << 16)) return std::nullopt;
    return std::vector<BYTE>(buf.begin() + kHeader, buf.end());
}

bool asleep(CQMX_SmiIoctl& smi, int drive) {
    auto status = miniport(smi, 0x04, drive, 88);
    DWORD mode = 0;
    if (status) std::memcpy(&mode, status->data() + 80, 4);
    return mode == 1;
}

std::optional<double> rebuildProgress(std::span<const std::uint8_t> arrayStatus) {
    if (arrayStatus.size() < 12) return std::nullopt;
    std::uint32_t tenths = 0;
    for (std::size_t i = 0; i < 4; ++i)
        tenths |= static_cast<std::uint32_t>(arrayStatus[8 + i]) << (8 * i);
    // Past 100 % the field is no progress (FFFFFFFFh: the controller knows none); a clamped 1 would
    // report a rebuild done that is not.
    if (tenths > 1000) return std::nullopt;
    return tenths / 1000.0;
}

const char* itemName(int eventNo) {
    return cli::itemName(eventNo);
}

} // namespace hwexporter
