// The SMART records filled from a disk's 512-byte pages, alike through the operating system and
// through the mirror controller. Fixed layouts: other programs, C ones too, read them byte by byte.
#pragma once

#include <windows.h>

#include <stddef.h>

#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif

// One entry of the SMART data page; always an array of 30.
typedef struct _SMARTATTRIBUTE {
    BYTE bAttrID;          // 0 for an empty slot
    WORD wStatusFlags;     // the entry's two flag bytes, low byte first
    BYTE bAttrValue;       // current normalised value
    BYTE bWorstValue;      // worst normalised value
    BYTE bRawValue[6];     // 48 bits, little-endian
    BYTE bReserved;        // the entry's last byte
} SMARTATTRIBUTE, *PSMARTATTRIBUTE, *LPSMARTATTRIBUTE;

// One entry of the threshold page, copied as it stands; always an array of 30.
typedef struct _SMARTATTRTHRESHOLD {
    BYTE bAttrID;
    BYTE bWarrantyThreshold;
    BYTE bReserved[10];
} SMARTATTRTHRESHOLD, *PSMARTATTRTHRESHOLD, *LPSMARTATTRTHRESHOLD;

// What the system keeps of IDENTIFY DEVICE. The texts are fixed-width fields without terminators:
// the serial number runs into the firmware revision and that into the model number, which alone is
// followed by zero bytes.
typedef struct _IDEVICEINFO {
    WORD wNumCyls;
    WORD wNumHeads;
    WORD wSectorsPerTrack;
    char sSerialNumber[20];
    char sFirmwareRev[8];
    char sModelNumber[40];
    DWORD dwTotalSectors;
    BYTE bUdmaMode;        // selected Ultra DMA mode bits
} IDEVICEINFO, *PIDEVICEINFO, *LPIDEVICEINFO;

#define SMART_ATTRIBUTE_COUNT 30

static_assert(sizeof(SMARTATTRIBUTE) == 14, "_SMARTATTRIBUTE is 14 bytes");
static_assert(offsetof(SMARTATTRIBUTE, wStatusFlags) == 2 && offsetof(SMARTATTRIBUTE, bAttrValue) == 4 &&
                  offsetof(SMARTATTRIBUTE, bWorstValue) == 5 && offsetof(SMARTATTRIBUTE, bRawValue) == 6 &&
                  offsetof(SMARTATTRIBUTE, bReserved) == 12,
              "_SMARTATTRIBUTE field offsets");
static_assert(sizeof(SMARTATTRTHRESHOLD) == 12 && offsetof(SMARTATTRTHRESHOLD, bWarrantyThreshold) == 1 &&
                  offsetof(SMARTATTRTHRESHOLD, bReserved) == 2,
              "_SMARTATTRTHRESHOLD layout");
static_assert(sizeof(IDEVICEINFO) == 84, "_IDEVICEINFO is 84 bytes");
static_assert(offsetof(IDEVICEINFO, wNumHeads) == 2 && offsetof(IDEVICEINFO, wSectorsPerTrack) == 4 &&
                  offsetof(IDEVICEINFO, sSerialNumber) == 6 && offsetof(IDEVICEINFO, sFirmwareRev) == 26 &&
                  offsetof(IDEVICEINFO, sModelNumber) == 34 && offsetof(IDEVICEINFO, dwTotalSectors) == 76 &&
                  offsetof(IDEVICEINFO, bUdmaMode) == 80,
              "_IDEVICEINFO field offsets");
