#include "diskhealth.h"
#include "privileges.h"
#include "smart_pages.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Sizes of the operating system's SMART records as the requests carry them: SENDCMDINPARAMS without
// its data byte, and SENDCMDOUTPARAMS (cBufferSize, DRIVERSTATUS) with the data after byte 16.
constexpr DWORD kRequestSize = 35;
constexpr DWORD kReplyHeader = 16;
constexpr DWORD kCommandReply = 19;
constexpr DWORD kStatusReply = kCommandReply + sizeof(IDEREGS);
constexpr DWORD kDataReply = kCommandReply + smart_pages::kPageSize;
constexpr DWORD kDriverErrorOffset = 4; // DRIVERSTATUS.bDriverError

// ATA SMART commands go to the device's command register as B0 with the sub-command in Features and
// the signature 4F/C2 in the cylinder registers; IDENTIFY DEVICE is EC.
constexpr BYTE kSmartCommand = 0xB0;
constexpr BYTE kIdentifyCommand = 0xEC;
constexpr BYTE kEnable = 0xD8, kDisable = 0xD9, kReturnStatus = 0xDA, kReadData = 0xD0, kReadThresholds = 0xD1;

struct Command {
    DWORD code;
    DWORD bufferSize;
    BYTE features;
    BYTE cylLow, cylHigh;
    BYTE command;
};

constexpr Command Smart(DWORD code, DWORD bufferSize, BYTE features) {
    return {code, bufferSize, features, 0x4F, 0xC2, kSmartCommand};
}

// Sends one SENDCMDINPARAMS into a zeroed reply buffer of replySize bytes.
BOOL Send(HANDLE drive, const Command& c, BYTE* reply, DWORD replySize) {
    BYTE request[kRequestSize] = {};
    std::memcpy(request, &c.bufferSize, sizeof c.bufferSize); // little-endian on every target
    IDEREGS regs{};
    regs.bFeaturesReg = c.features;
    regs.bSectorCountReg = 1;
    regs.bSectorNumberReg = 1;
    regs.bCylLowReg = c.cylLow;
    regs.bCylHighReg = c.cylHigh;
    regs.bDriveHeadReg = 0xA0;
    regs.bCommandReg = c.command;
    std::memcpy(request + 4, &regs, sizeof regs);
    request[12] = 1; // bDriveNumber: the handle already names the drive
    std::memset(reply, 0, replySize);
    DWORD returned = 0;
    return DeviceIoControl(drive, c.code, request, sizeof request, reply, replySize, &returned, nullptr);
}

} // namespace

extern "C" {

HANDLE WINAPI OpenSMART(int nDrive) {
    diskhealth::EnablePrivileges();
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%u", static_cast<unsigned>(nDrive & 0xFFFF));
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL WINAPI CloseSMART(HANDLE hDrive) { return CloseHandle(hDrive); }

BOOL WINAPI GetSMARTVersion(HANDLE hDrive, LPGETVERSIONINPARAMS pVersion) {
    if (!pVersion) return FALSE;
    std::memset(pVersion, 0, sizeof *pVersion);
    DWORD returned = 0;
    return DeviceIoControl(hDrive, SMART_GET_VERSION, nullptr, 0, pVersion, sizeof *pVersion, &returned, nullptr);
}

BOOL WINAPI EnableSMART(HANDLE hDrive) {
    BYTE reply[kCommandReply];
    return Send(hDrive, Smart(SMART_SEND_DRIVE_COMMAND, 0, kEnable), reply, sizeof reply);
}

BOOL WINAPI DisableSMART(HANDLE hDrive) {
    BYTE reply[kCommandReply];
    return Send(hDrive, Smart(SMART_SEND_DRIVE_COMMAND, 0, kDisable), reply, sizeof reply);
}

BOOL WINAPI GetSMARTStatus(HANDLE hDrive, int* pnExceeded) {
    if (!pnExceeded) return 0;
    *pnExceeded = 0;
    BYTE reply[kStatusReply];
    if (!Send(hDrive, Smart(SMART_SEND_DRIVE_COMMAND, 0, kReturnStatus), reply, sizeof reply)) return 0;
    if (reply[kDriverErrorOffset] != 0) return 0;
    // The drive answers in the cylinder registers: 4F/C2 healthy, F4/2C past a threshold.
    const BYTE* regs = reply + kReplyHeader;
    if (regs[offsetof(IDEREGS, bCylLowReg)] == 0xF4 || regs[offsetof(IDEREGS, bCylHighReg)] == 0x2C) *pnExceeded = 1;
    return 1;
}

BOOL WINAPI ReadSMARTAttribute(HANDLE hDrive, _SMARTATTRIBUTE* pAttributes) {
    if (!pAttributes) return FALSE;
    std::memset(pAttributes, 0, sizeof(_SMARTATTRIBUTE) * SMART_ATTRIBUTE_COUNT);
    BYTE reply[kDataReply];
    BOOL result = Send(hDrive, Smart(SMART_RCV_DRIVE_DATA, smart_pages::kPageSize, kReadData), reply, sizeof reply);
    if (result) smart_pages::ConvertAttributePage(reply + kReplyHeader, pAttributes);
    return result;
}

BOOL WINAPI ReadSMARTAttributeThresholds(HANDLE hDrive, _SMARTATTRTHRESHOLD* pThresholds) {
    if (!pThresholds) return FALSE;
    std::memset(pThresholds, 0, sizeof(_SMARTATTRTHRESHOLD) * SMART_ATTRIBUTE_COUNT);
    BYTE reply[kDataReply];
    BOOL result =
        Send(hDrive, Smart(SMART_RCV_DRIVE_DATA, smart_pages::kPageSize, kReadThresholds), reply, sizeof reply);
    if (result) smart_pages::CopyThresholdPage(reply + kReplyHeader, pThresholds);
    return result;
}

BOOL WINAPI GetIdentifyDevice(HANDLE hDrive, _IDEVICEINFO* pInfo) {
    if (!pInfo) return FALSE;
    std::memset(pInfo, 0, sizeof *pInfo);
    BYTE reply[kDataReply];
    const Command identify{SMART_RCV_DRIVE_DATA, smart_pages::kPageSize, 0x00, 0x00, 0x00, kIdentifyCommand};
    BOOL result = Send(hDrive, identify, reply, sizeof reply);
    if (result) smart_pages::ConvertIdentifyData(reply + kReplyHeader, pInfo);
    return result;
}

} // extern "C"
