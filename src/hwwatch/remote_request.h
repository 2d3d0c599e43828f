// What remote stations ask of the main window through the Remote RAS server: switching the
// digital outputs and the power actions (shut down, restart, log off, power off), with the
// request log. Everything here runs on the main thread, inside the WM_REMOTE_REQUEST handler.
#pragma once

#include "hwctl.h"
#include "hwdev.h"

#include "framework/cstring.h"

#include <deque>
#include <functional>
#include <map>

// Answers of the handler; the server turns them into 0, 9535 and 9534.
#define REMOTE_REQUEST_DONE 0
#define REMOTE_REQUEST_FAILED 1
#define REMOTE_REQUEST_NOT_PERMITTED 3
// A power request that came sooner than "NETRAS" "PowerInterval" seconds after the station's last
// one (missing: REMOTE_POWER_INTERVAL_DEFAULT; "0": no limit), or beyond "PowerLimit" carried out
// in the last minute from all stations together. The station sees 9535.
#define REMOTE_REQUEST_BUSY 2
#define REMOTE_POWER_INTERVAL_DEFAULT NETRAS_POWER_INTERVAL_DEFAULT

// The status words whose writes reach the main window.
#define REMOTE_WORD_DOUT1 15
#define REMOTE_WORD_DOUT4 18
#define REMOTE_WORD_LED 19
#define REMOTE_WORD_SPARE 20
#define REMOTE_WORD_POWER 21

// A power request code: low byte the action, high byte REMOTE_POWER_FORCE for a forced one.
#define REMOTE_POWER_SHUTDOWN 1
#define REMOTE_POWER_REBOOT 2
#define REMOTE_POWER_LOGOFF 3
#define REMOTE_POWER_POWEROFF 4
#define REMOTE_POWER_FORCE 1
// PowerAction's result for an action byte that is not 1 to 4.
#define REMOTE_POWER_UNKNOWN 0xFFFFFFFFu

// The request log keeps this many lines, newest first.
#define REQUEST_LOG_LINES 100

// The steps of a request log update, as told to a LogStepHook.
#define REQUEST_LOG_STEP_CREATED 1  // the temporary file exists, empty
#define REQUEST_LOG_STEP_WRITING 2  // the new line is written into it
#define REQUEST_LOG_STEP_WRITTEN 3  // it holds the whole new log
#define REQUEST_LOG_STEP_REPLACED 4 // it has taken the log's place

class CRemoteRequest {
public:
    CRemoteRequest() = default;

    // The handler of WM_REMOTE_REQUEST (word number, value): REMOTE_REQUEST_*. pIoctl is the
    // main window's driver object; dwRequester the station's IPv4 address in network order
    // (CRemoteRas::GetRequester; 0, no station, refuses a power request). The "NETRAS" switches
    // are read at every call.
    int OnRemoteRequest(WPARAM wWord, LPARAM lValue, CQMX_Ioctl* pIoctl, DWORD dwRequester);

    // Rewrites the request log with a new first line for the request; nothing is reported, and a
    // log that cannot be written leaves the request to be carried out all the same.
    void WriteRequestLog(DWORD dwRequester, WORD wRequest);

    // 0 when the platform accepted the request, its last error when not, REMOTE_POWER_UNKNOWN for
    // an unknown action byte.
    DWORD PowerAction(WORD wRequest);

    // The log's file name; empty (the default) means REQUEST.LOG in the program's own folder,
    // worked out at every write. Set by tests, whose program folder is shared.
    void SetLogName(LPCSTR pszLogName) { m_strLogName = pszLogName; }
    // Called at each step of a log update (REQUEST_LOG_STEP_*): tests end the process there.
    using LogStepHook = std::function<void(int)>;
    void SetLogStepHook(LogStepHook hook) { m_LogStep = std::move(hook); }
    // REQUEST.LOG in the folder of the program's file; FALSE when the program's name is unknown.
    static BOOL GetProgramLogName(CString& strName);
    // The log line of a request made now: "2005/03/29  12:06  from:192.168.0.5  request:FORCE REBOOT".
    static CString FormatRequestLine(DWORD dwRequester, WORD wRequest);

private:
    // TRUE when the station's power request comes too soon, for it or for all stations together;
    // the first refusal of a flood is said once on stderr.
    BOOL PowerRequestTooSoon(DWORD dwRequester);

    struct StationTurn {
        DWORD dwAccepted = 0; // GetTickCount of the last request carried out
        bool bRefusalSaid = false;
    };
    std::map<DWORD, StationTurn> m_Turns;
    std::deque<DWORD> m_Accepted; // GetTickCount of the requests carried out in the last minute
    bool m_bAllRefusalSaid = false;
    CString m_strLogName;
    LogStepHook m_LogStep;
};
