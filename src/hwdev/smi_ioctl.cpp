#include "hwdev.h"
#include "smart_pages.h"

#include <ntddscsi.h> // SRB_IO_CONTROL and IOCTL_SCSI_MINIPORT are not part of windows.h
#include <protocols/smdriver.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPorts = 16;

// The controller's functions and record layouts under the library's names.
constexpr ULONG kProbe = smdriver::Probe, kArrayStatus = smdriver::ArrayStatus,
                kDeviceStatus = smdriver::DeviceStatus, kStandby = smdriver::Standby,
                kAccessStatus = smdriver::AccessStatus, kSmartEnable = smdriver::EnableSmart,
                kSmartDisable = smdriver::DisableSmart, kSmartStatus = smdriver::SmartStatus,
                kSmartAttributes = smdriver::ReadSmartAttributes,
                kSmartThresholds = smdriver::ReadSmartThresholds, kIdentify = smdriver::IdentifyDevice;
constexpr ULONG kArrayLength = smdriver::kArrayStatusLength, kDeviceLength = smdriver::kDeviceStatusLength,
                kStatusLength = smdriver::kSmartStatusLength;
namespace array_status = smdriver::array_status;
namespace device_status = smdriver::device_status;

// One request buffer: the header, then the data area that the controller overwrites with its reply.
struct SmiRequest {
    SRB_IO_CONTROL header;
    BYTE data[smart_pages::kPageSize];
};
static_assert(sizeof(SRB_IO_CONTROL) == smdriver::kHeaderLength &&
              offsetof(SmiRequest, data) == smdriver::kHeaderLength);
static_assert(smart_pages::kPageSize == smdriver::kPageLength);

// No function: the request carries no drive number.
constexpr int kNoDrive = -1;

// Sends one request and tells whether the platform call succeeded; the controller's answer is left
// in request.header.ReturnCode and request.data.
BOOL Transact(HANDLE port, SmiRequest& request, ULONG function, int drive, ULONG length) {
    smdriver::writeRequest({reinterpret_cast<std::uint8_t*>(&request), sizeof request}, function,
                           drive == kNoDrive ? 0u : static_cast<ULONG>(drive), length);
    const DWORD size = smdriver::kHeaderLength + length;
    DWORD returned = 0;
    return DeviceIoControl(port, IOCTL_SCSI_MINIPORT, &request, size, &request, size, &returned, nullptr);
}

// The controller echoes the function with the top bit set; the drive number is not echoed.
bool Succeeded(BOOL result, const SmiRequest& request, ULONG function) {
    return result == TRUE && request.header.ReturnCode == smdriver::answered(function);
}

DWORD Dword(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Only the two disks of the mirror: a larger number would run into the function bits of the code.
bool IsDrive(int drive) { return drive == 0 || drive == 1; }

} // namespace

CQMX_SmiIoctl::CQMX_SmiIoctl() : m_hScsiPort(INVALID_HANDLE_VALUE) {}

CQMX_SmiIoctl::~CQMX_SmiIoctl() = default;

int CQMX_SmiIoctl::GetSmiDrvHandle() {
    m_hScsiPort = INVALID_HANDLE_VALUE;
    for (int port = 0; port < kPorts; ++port) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\scsi%d:", port);
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        SmiRequest request;
        if (Succeeded(Transact(h, request, kProbe, kNoDrive, 0), request, kProbe)) {
            m_hScsiPort = h;
            return 0;
        }
        CloseHandle(h);
    }
    return 1;
}

int CQMX_SmiIoctl::CloseSmiDrvHandle() { return CloseHandle(m_hScsiPort); }

int CQMX_SmiIoctl::GetSmiAryStatus(int* pnStatus) {
    if (m_hScsiPort == INVALID_HANDLE_VALUE || !pnStatus) return 0;
    SmiRequest request;
    if (!Succeeded(Transact(m_hScsiPort, request, kArrayStatus, kNoDrive, kArrayLength), request, kArrayStatus))
        return 0;
    *pnStatus = static_cast<int>(Dword(request.data + array_status::kStatus));
    return 1;
}

int CQMX_SmiIoctl::GetSmiActiveDrive(int* pnDrive) {
    if (m_hScsiPort == INVALID_HANDLE_VALUE || !pnDrive) return 0;
    SmiRequest request;
    if (!Succeeded(Transact(m_hScsiPort, request, kArrayStatus, kNoDrive, kArrayLength), request, kArrayStatus))
        return 0;
    *pnDrive = static_cast<int>(Dword(request.data + array_status::kActive));
    return 1;
}

int CQMX_SmiIoctl::GetSmiDevStatus(int nDrive, int* pnType, int* pnState) {
    if (m_hScsiPort == INVALID_HANDLE_VALUE || !pnType || !pnState || !IsDrive(nDrive)) return 0;
    SmiRequest request;
    if (!Succeeded(Transact(m_hScsiPort, request, kDeviceStatus, nDrive, kDeviceLength), request, kDeviceStatus))
        return 0;
    *pnType = static_cast<int>(Dword(request.data + device_status::kType));
    *pnState = static_cast<int>(Dword(request.data + device_status::kState));
    return 1;
}

int CQMX_SmiIoctl::GetSmiAccessStatus(int* pnAccessed) {
    if (m_hScsiPort == INVALID_HANDLE_VALUE || !pnAccessed) return 0;
    SmiRequest request;
    // The answer is the return code itself: any code but "not accessed" counts as accessed.
    if (Transact(m_hScsiPort, request, kAccessStatus, kNoDrive, 0) != TRUE) return 0;
    *pnAccessed = request.header.ReturnCode == smdriver::kNotAccessed ? 0 : 1;
    return 1;
}

namespace {

int Command(HANDLE port, ULONG function, int drive) {
    if (port == INVALID_HANDLE_VALUE || !IsDrive(drive)) return 0;
    SmiRequest request;
    return Succeeded(Transact(port, request, function, drive, 0), request, function) ? 1 : 0;
}

} // namespace

int CQMX_SmiIoctl::SetSmiDevStandby(int nDrive) { return Command(m_hScsiPort, kStandby, nDrive); }
int CQMX_SmiIoctl::EnableSmiSMART(int nDrive) { return Command(m_hScsiPort, kSmartEnable, nDrive); }
int CQMX_SmiIoctl::DisableSmiSMART(int nDrive) { return Command(m_hScsiPort, kSmartDisable, nDrive); }

int CQMX_SmiIoctl::GetSmiSMARTStatus(int nDrive, int* pnExceeded) {
    if (m_hScsiPort == INVALID_HANDLE_VALUE || !pnExceeded || !IsDrive(nDrive)) return 0;
    SmiRequest request;
    if (!Succeeded(Transact(m_hScsiPort, request, kSmartStatus, nDrive, kStatusLength), request, kSmartStatus))
        return 0;
    // The cylinder registers of ATA SMART RETURN STATUS: F4/2C past a threshold, either byte alone counts.
    *pnExceeded = request.data[0] == 0xF4 || request.data[1] == 0x2C ? 1 : 0;
    return 1;
}

namespace {

// The record readers: the caller's records are cleared once the port is known open, and filled from the
// 512-byte page only when the controller answered.
template <class Record>
int ReadPage(HANDLE port, ULONG function, int drive, Record* records, std::size_t count,
             void (*convert)(const BYTE*, Record*)) {
    if (port == INVALID_HANDLE_VALUE || !records) return 0;
    std::memset(records, 0, sizeof(Record) * count);
    if (!IsDrive(drive)) return 0;
    SmiRequest request;
    if (!Succeeded(Transact(port, request, function, drive, smart_pages::kPageSize), request, function)) return 0;
    convert(request.data, records);
    return 1;
}

} // namespace

int CQMX_SmiIoctl::ReadSmiSMARTAttribute(int nDrive, _SMARTATTRIBUTE* pAttributes) {
    return ReadPage(m_hScsiPort, kSmartAttributes, nDrive, pAttributes, SMART_ATTRIBUTE_COUNT,
                    smart_pages::ConvertAttributePage);
}

int CQMX_SmiIoctl::ReadSmiSMARTAttributeThresholds(int nDrive, _SMARTATTRTHRESHOLD* pThresholds) {
    return ReadPage(m_hScsiPort, kSmartThresholds, nDrive, pThresholds, SMART_ATTRIBUTE_COUNT,
                    smart_pages::CopyThresholdPage);
}

int CQMX_SmiIoctl::GetSmiIdentifyDevice(int nDrive, _IDEVICEINFO* pInfo) {
    return ReadPage(m_hScsiPort, kIdentify, nDrive, pInfo, 1, smart_pages::ConvertIdentifyData);
}

void CQMX_SmiIoctl::ChangeByteOrder(char* pData, unsigned short nLength) {
    if (pData) smart_pages::SwapWordBytes(pData, nLength);
}
