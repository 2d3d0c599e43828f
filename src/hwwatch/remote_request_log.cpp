// The request log: REQUEST.LOG in the program's folder, one line per power request, newest
// first. Every request rewrites it through a temporary file.
#include "remote_request.h"

#include "framework/file.h"
#include "framework/time.h"

#include "hwctl.h"

#include <cstdio>

namespace {

const char* ActionName(WORD wRequest) {
    switch (wRequest & 0xFF) {
    case REMOTE_POWER_SHUTDOWN: return "SHUTDOWN";
    case REMOTE_POWER_REBOOT: return "REBOOT";
    case REMOTE_POWER_LOGOFF: return "LOGOFF";
    case REMOTE_POWER_POWEROFF: return "POWEROFF";
    default: return "???";
    }
}

// Copies the new line and the old log's newest lines into the temporary file; FALSE on any file error.
BOOL CopyWithNewLine(LPCSTR pszLog, LPCSTR pszTemp, const CString& strLine, const CRemoteRequest::LogStepHook& step) {
    CStdioFile oldLog, newLog;
    if (!oldLog.Open(pszLog, CFile::modeRead | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareDenyWrite |
                                 CFile::typeText))
        return FALSE;
    if (!newLog.Open(pszTemp, CFile::modeWrite | CFile::modeCreate | CFile::shareDenyWrite | CFile::typeText))
        return FALSE;
    newLog.WriteString(strLine + "\n");
    if (step) step(REQUEST_LOG_STEP_WRITING);
    CString strOld;
    // Empty lines count towards the lines kept, but are not written again.
    for (int n = 1; n < REQUEST_LOG_LINES && oldLog.ReadString(strOld); ++n)
        if (!strOld.IsEmpty()) newLog.WriteString(strOld + "\n");
    oldLog.Close();
    newLog.Close();
    return oldLog.GetError() == 0 && newLog.GetError() == 0;
}

} // namespace

CString CRemoteRequest::FormatRequestLine(DWORD dwRequester, WORD wRequest) {
    in_addr addr{};
    addr.s_addr = dwRequester;
    CString strLine;
    strLine.Format("%s  from:%s  request:%s%s", static_cast<LPCSTR>(CTime::GetCurrentTime().Format("%Y/%m/%d  %H:%M")),
                   inet_ntoa(addr), (wRequest >> 8) == REMOTE_POWER_FORCE ? "FORCE " : "", ActionName(wRequest));
    return strLine;
}

BOOL CRemoteRequest::GetProgramLogName(CString& strName) {
    char szModule[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    // A cut name would put the log into some other folder.
    if (n == 0 || n >= MAX_PATH) return FALSE;
    char szDrive[_MAX_DRIVE], szDir[_MAX_DIR], szLog[_MAX_PATH];
    _splitpath(szModule, szDrive, szDir, nullptr, nullptr);
    _makepath(szLog, szDrive, szDir, "REQUEST", "LOG");
    strName = szLog;
    return TRUE;
}

void CRemoteRequest::WriteRequestLog(DWORD dwRequester, WORD wRequest) {
    CString strLine = FormatRequestLine(dwRequester, wRequest);
    CString strLog = m_strLogName;
    if (strLog.IsEmpty() && !GetProgramLogName(strLog)) return;
    // The temporary file sits beside the log, so that it takes the log's place in one rename: a
    // process killed at any moment leaves the old log or the new one, never none.
    char szDrive[_MAX_DRIVE], szDir[_MAX_DIR], szFolder[MAX_PATH], szTemp[MAX_PATH];
    _splitpath(strLog, szDrive, szDir, nullptr, nullptr);
    _makepath(szFolder, szDrive, szDir, nullptr, nullptr);
    if (GetTempFileNameA(szFolder, "~est", 0, szTemp) == 0) {
        std::fprintf(stderr, "hwwatch: %s: no temporary file for the request log: %s\n", static_cast<LPCSTR>(strLog),
                     static_cast<LPCSTR>(SystemErrorText(GetLastError())));
        return;
    }
    if (m_LogStep) m_LogStep(REQUEST_LOG_STEP_CREATED);
    BOOL copied = CopyWithNewLine(strLog, szTemp, strLine, m_LogStep);
    if (copied && m_LogStep) m_LogStep(REQUEST_LOG_STEP_WRITTEN);
    DWORD error = ERROR_SUCCESS;
    if (!copied) error = ERROR_WRITE_FAULT;
    else if (!MoveFileExA(szTemp, strLog, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) error = GetLastError();
    if (error == ERROR_SUCCESS) {
        if (m_LogStep) m_LogStep(REQUEST_LOG_STEP_REPLACED);
        return;
    }
    DeleteFileA(szTemp);
    std::fprintf(stderr, "hwwatch: %s: the request was not logged: %s\n", static_cast<LPCSTR>(strLog),
                 static_cast<LPCSTR>(SystemErrorText(error)));
}
