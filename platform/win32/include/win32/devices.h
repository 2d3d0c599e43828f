// Device access: the device namespace "\\.\Name" and synchronous device control.
#pragma once

#include "win32/base.h"

// Defines the control codes, records and entry points for sending requests to a device. A caller
// opens the device with CreateFileA and passes the handle to DeviceIoControl with a code and an
// input and output buffer.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
// The fields are shifted but not masked, so a Function of 0x1000 or more would run into the access
// bits. Device 7, function 0x21, buffered, with read and write access gives 0x70000 | 0xC000 |
// 0x84 = 0x0007C084, the value of SMART_SEND_DRIVE_COMMAND.
#define CTL_CODE(DeviceType, Function, Method, Access) \
    ((static_cast<DWORD>(DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))

WIN32_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                    DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
#define CreateFile CreateFileA
WIN32_API BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                      LPOVERLAPPED lpOverlapped);

// Disk SMART requests, with the records the platform defines for them (ntddscsi.h has the SCSI
// miniport pass-through).
#define SMART_GET_VERSION 0x00074080
#define SMART_SEND_DRIVE_COMMAND 0x0007C084
#define SMART_RCV_DRIVE_DATA 0x0007C088

// Packed on the platform (1-byte alignment), so it can sit unaligned in a caller's buffer.
#pragma pack(push, 1)
typedef struct _GETVERSIONINPARAMS {
    BYTE bVersion;
    BYTE bRevision;
    BYTE bReserved;
    BYTE bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
} GETVERSIONINPARAMS, *PGETVERSIONINPARAMS, *LPGETVERSIONINPARAMS;
#pragma pack(pop)
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "GETVERSIONINPARAMS is 24 bytes on the platform");

typedef struct _IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
} IDEREGS, *PIDEREGS, *LPIDEREGS;
static_assert(sizeof(IDEREGS) == 8, "IDEREGS is 8 bytes on the platform");
