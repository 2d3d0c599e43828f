// The SCSI miniport pass-through: a request with an SRB_IO_CONTROL header to a SCSI port.
#pragma once

#include <windows.h>

#define IOCTL_SCSI_MINIPORT 0x0004D008u

typedef struct _SRB_IO_CONTROL {
    ULONG HeaderLength;
    UCHAR Signature[8];
    ULONG Timeout;
    ULONG ControlCode;
    ULONG ReturnCode;
    ULONG Length;
} SRB_IO_CONTROL, *PSRB_IO_CONTROL;
static_assert(sizeof(SRB_IO_CONTROL) == 28, "SRB_IO_CONTROL is 28 bytes on the platform");
