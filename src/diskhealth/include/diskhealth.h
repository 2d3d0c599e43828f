// diskhealth: SMART status, attributes, thresholds and identity of IDE disks through the operating
// system's SMART requests on "\\.\PhysicalDrive<n>". No state: every function works on the caller's handle.
#pragma once

#include <windows.h>

#include "diskhealth/records.h"

#if defined(_WIN32)
#if defined(DISKHEALTH_BUILD)
#define DISKHEALTH_API __declspec(dllexport)
#else
#define DISKHEALTH_API __declspec(dllimport)
#endif
#else
#define DISKHEALTH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The physical drive (low 16 bits of nDrive), or INVALID_HANDLE_VALUE.
DISKHEALTH_API HANDLE WINAPI OpenSMART(int nDrive);
DISKHEALTH_API BOOL WINAPI CloseSMART(HANDLE hDrive);
// The driver's SMART version record (24 bytes).
DISKHEALTH_API BOOL WINAPI GetSMARTVersion(HANDLE hDrive, LPGETVERSIONINPARAMS pVersion);
DISKHEALTH_API BOOL WINAPI GetIdentifyDevice(HANDLE hDrive, IDEVICEINFO* pInfo);
DISKHEALTH_API BOOL WINAPI EnableSMART(HANDLE hDrive);
DISKHEALTH_API BOOL WINAPI DisableSMART(HANDLE hDrive);
// 1 when the disk answered; *pnExceeded is then 1 when it reports a threshold exceeded.
DISKHEALTH_API BOOL WINAPI GetSMARTStatus(HANDLE hDrive, int* pnExceeded);
// Fill arrays of SMART_ATTRIBUTE_COUNT records; left zeroed on failure.
DISKHEALTH_API BOOL WINAPI ReadSMARTAttribute(HANDLE hDrive, SMARTATTRIBUTE* pAttributes);
DISKHEALTH_API BOOL WINAPI ReadSMARTAttributeThresholds(HANDLE hDrive, SMARTATTRTHRESHOLD* pThresholds);

#ifdef __cplusplus
}
#endif
