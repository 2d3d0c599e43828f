// Remote RAS datagrams: checking a received request and building the reply. Every length and
// offset of a datagram is checked against what was received; nothing is trusted.
#pragma once

#include "remote_areas.h"

#define RAS_BUFFER_SIZE 2048
#define RAS_MAX_LIST 256
// The most data words a read reply carries (bits and double words are counted in words).
#define RAS_MAX_READ_WORDS 988

#define RAS_MAGIC 0x42
#define RAS_REPLY_MAGIC 0x62
#define RAS_CMD_DEVICE 7
#define RAS_CMD_FIND 28
#define RAS_SUB_READ 5
#define RAS_SUB_WRITE 6
#define RAS_SUB_CHECK 13

#define RAS_FLAGB_LIST 0x01
#define RAS_FLAGB_EXCLUDE 0x02
#define RAS_FLAGB_FIRST 0x04
#define RAS_FLAGB_DELAY 0x08

struct RasRequest {
    BYTE byHeader[4];         // magic, flags A, flags B, not interpreted
    DWORD dwPayloadLength;
    DWORD dwListCount;
    DWORD dwList[RAS_MAX_LIST]; // network order
    BYTE byPayload[RAS_BUFFER_SIZE];
};

// 1 when the sender may be served: always with the filter off, else only stations 1 and 2 (host order).
int RasSenderAllowed(int nFilter, DWORD dwServer1, DWORD dwServer2, DWORD dwSenderHostOrder);

// The payload bytes that read as zero past its length: the device header (40 bytes) and more.
#define RAS_ZEROED_PAYLOAD 64

// Checks a received datagram and fills pRequest (payload zero-filled after its length up to
// RAS_ZEROED_PAYLOAD; the list entries after its count are undefined).
// dwOwnAddress: the server's bind address, network order. 1 when it is to be served, 0 ignored.
int ParseRasRequest(const BYTE* pData, int nLength, DWORD dwOwnAddress, RasRequest* pRequest);

// Carries the request out on the areas and builds the reply in pReply (RAS_BUFFER_SIZE bytes).
// Returns the reply's length, or 0 when no reply is sent.
int HandleRasRequest(const RasRequest& request, DWORD dwOwnAddress, CRasAreas* pAreas, BYTE* pReply);

// Milliseconds to wait before replying (flags B bit 3): the last octet of the own address AND 0x7F.
DWORD RasReplyDelay(const RasRequest& request, DWORD dwOwnAddress);
