// The operations of the monitoring cycle that fill the remote status image.
#pragma once

#include "hwctl.h"
#include "hwdev.h"

#include "remote_status_image.h"

// Slot and bit of each EventNo (-1 where the item has none).
int RemoteImageValueSlot(int nEventNo);
int RemoteImageStateSlot(int nEventNo);
int RemoteImageBit(int nEventNo);

// 1 when the "NETRAS" item's text is exactly "1"; read from the settings store at every call.
int IsNetRasSwitchOn(int nItem);

void ResetRemoteStatusImage(RemoteStatusImage* pImage);
// Items 0..9; nDisabled is the item's "not monitored" flag of the sensor panel.
void FillSensorImage(RemoteStatusImage* pImage, CQMX_Ioctl* pIoctl, int nItem, int nDisabled);
void FillDigitalImage(RemoteStatusImage* pImage, CQMX_Ioctl* pIoctl);
void SetImageErrorBit(RemoteStatusImage* pImage, int nEventNo);
void RefreshImageEnableBit(RemoteStatusImage* pImage, int nEventNo);
void UpdateImageErrSwitch(RemoteStatusImage* pImage);
