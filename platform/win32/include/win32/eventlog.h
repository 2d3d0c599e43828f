// The system event log: event sources and their records.
#pragma once

#include "win32/base.h"

#ifndef RPC_S_SERVER_UNAVAILABLE
// Declares the calls that write records to an event log. RegisterEventSourceA yields the handle,
// ReportEventA takes it for each record, and DeregisterEventSource ends its use.
#define RPC_S_SERVER_UNAVAILABLE 1722
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112
#endif

typedef void* PSID;

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// lpUNCServerName: null or "" for the local computer.
WIN32_API HANDLE WINAPI RegisterEventSourceA(LPCSTR lpUNCServerName, LPCSTR lpSourceName);
#define RegisterEventSource RegisterEventSourceA
// wNumStrings must match the entries in lpStrings, and dwDataSize the bytes at lpRawData, because
// neither array carries its own length.
WIN32_API BOOL WINAPI ReportEventA(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                                   WORD wNumStrings, DWORD dwDataSize, LPCSTR* lpStrings, LPVOID lpRawData);
#define ReportEvent ReportEventA
WIN32_API BOOL WINAPI DeregisterEventSource(HANDLE hEventLog);
