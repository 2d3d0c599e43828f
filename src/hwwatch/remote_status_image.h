// RemoteStatusImage: the 140-byte summary of every monitored item that Remote RAS serves.
#pragma once

#include <cstddef>

// States of the image's state slots.
#define RAS_STATE_READ 0
#define RAS_STATE_FAILED 1
#define RAS_STATE_NOT_MONITORED 2
#define RAS_STATE_NOT_FORWARDED 3

// Items of section "NETRAS" (the settings accessor's numbering).
#define NETRAS_FLAG 0
#define NETRAS_VOLTATE 1
#define NETRAS_FAN 2
#define NETRAS_TEMPTURE 3
#define NETRAS_DIN 4
#define NETRAS_DOUT 5
#define NETRAS_LED 6
#define NETRAS_RESET 7
#define NETRAS_ERR 8
#define NETRAS_INTERFACE 9
#define NETRAS_PORT 10
#define NETRAS_FILTER 11
#define NETRAS_SERVER1 12
#define NETRAS_SERVER2 13
#define NETRAS_NOLOG 14
#define NETRAS_POWER_INTERVAL 15
#define NETRAS_POWER_LIMIT 16

// Little-endian, naturally aligned, no padding but the marked fields.
struct RemoteStatusImage {
    short m_nValue[11];         // sensor values, slots 0..10
    short m_nDIn[4];            // digital inputs 1..4
    short m_nDOut[4];           // digital outputs 1..4
    short m_nLed;               // LED field
    short m_nSpare;             // not filled by the monitor: the "spare field" of status word 20
    unsigned short m_wErrBits;  // error bits
    unsigned short m_wEnaBits;  // enable bits
    unsigned char m_byUnused[2];
    int m_nState[21];           // states, slots 0..20
    int m_nErrSwitch[2];        // error-switch state, two copies
};
static_assert(sizeof(RemoteStatusImage) == 140, "the image is 140 bytes");
static_assert(offsetof(RemoteStatusImage, m_nDIn) == 22 && offsetof(RemoteStatusImage, m_nDOut) == 30);
static_assert(offsetof(RemoteStatusImage, m_nLed) == 38 && offsetof(RemoteStatusImage, m_nSpare) == 40);
static_assert(offsetof(RemoteStatusImage, m_wErrBits) == 42 && offsetof(RemoteStatusImage, m_wEnaBits) == 44);
static_assert(offsetof(RemoteStatusImage, m_nState) == 48 && offsetof(RemoteStatusImage, m_nErrSwitch) == 132);
