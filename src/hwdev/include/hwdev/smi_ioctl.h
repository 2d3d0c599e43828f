// The mirror controller channel: SCSI miniport requests with the "SMDRIVER" header on the port where
// the controller answers. Included through hwdev.h.
#pragma once

// The SMART records are defined in diskhealth.h; a caller of the record readers includes it for them.
struct _SMARTATTRIBUTE;
struct _SMARTATTRTHRESHOLD;
struct _IDEVICEINFO;

class HWDEV_API CQMX_SmiIoctl {
public:
    CQMX_SmiIoctl();
    CQMX_SmiIoctl(const CQMX_SmiIoctl&) = default;
    CQMX_SmiIoctl& operator=(const CQMX_SmiIoctl&) = default;
    virtual ~CQMX_SmiIoctl();

    // 0 when a controller answered on one of the ports "\\.\scsi0:" to "\\.\scsi15:", 1 when none did.
    int GetSmiDrvHandle();
    int CloseSmiDrvHandle();

    // Array status 0 mirrored, 1 no device, 2 not configured, 3 rebuilding, 4 reduced, 5 dead.
    int GetSmiAryStatus(int* pnStatus);
    int GetSmiActiveDrive(int* pnDrive);
    // Drives 0 (master) and 1 (slave).
    int GetSmiDevStatus(int nDrive, int* pnType, int* pnState);
    int SetSmiDevStandby(int nDrive);
    // *pnAccessed is 0 when the disks were not accessed since the last query.
    int GetSmiAccessStatus(int* pnAccessed);

    int EnableSmiSMART(int nDrive);
    int DisableSmiSMART(int nDrive);
    int GetSmiSMARTStatus(int nDrive, int* pnExceeded);
    // 30 records each; the identify record once.
    int ReadSmiSMARTAttribute(int nDrive, _SMARTATTRIBUTE* pAttributes);
    int ReadSmiSMARTAttributeThresholds(int nDrive, _SMARTATTRTHRESHOLD* pThresholds);
    int GetSmiIdentifyDevice(int nDrive, _IDEVICEINFO* pInfo);

    HANDLE m_hScsiPort;

protected:
    // Exchanges the two bytes of every 16-bit word in the first nLength bytes.
    void ChangeByteOrder(char* pData, unsigned short nLength);
};
