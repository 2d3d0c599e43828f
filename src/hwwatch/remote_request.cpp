#include "remote_request.h"

#include "remote_image.h"
#include "remote_status_image.h"

#include "hwctl/registry.h"

#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The error of a call that failed; never 0, so that a failure cannot pass for success.
DWORD FailureCode() {
    DWORD dwError = GetLastError();
    return dwError != ERROR_SUCCESS ? dwError : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// "SeShutdownPrivilege" enabled in the process's token; 0 or the platform's error. A token that
// lacks the privilege is not an error here: ExitWindowsEx then refuses on its own.
DWORD EnableShutdownPrivilege() {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) return FailureCode();
    TOKEN_PRIVILEGES tp{};
    DWORD dwError = ERROR_SUCCESS;
    if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
        dwError = FailureCode();
    } else {
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!AdjustTokenPrivileges(hToken, FALSE, &tp, 0, nullptr, nullptr)) dwError = FailureCode();
    }
    CloseHandle(hToken);
    return dwError;
}

// The file name after the last backslash is "explorer.exe", letter case ignored.
bool IsShell(const char* pszExeFile) {
    const char* pszName = std::strrchr(pszExeFile, '\\');
    pszName = pszName ? pszName + 1 : pszExeFile;
    const char* pszShell = "explorer.exe";
    for (; *pszName && *pszShell; ++pszName, ++pszShell)
        if (std::tolower(static_cast<unsigned char>(*pszName)) != *pszShell) return false;
    return *pszName == '\0' && *pszShell == '\0';
}

// On the 95 family a forced action first ends the shell, which would otherwise hold it up:
// every "explorer.exe" of the process list is terminated. 0 or the platform's error.
DWORD EndShell() {
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE || hSnapshot == nullptr) return FailureCode();
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL bMore = Process32First(hSnapshot, &pe); bMore; bMore = Process32Next(hSnapshot, &pe)) {
        if (!IsShell(pe.szExeFile)) continue;
        HANDLE hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pe.th32ProcessID);
        if (!hProcess) continue; // gone meanwhile
        TerminateProcess(hProcess, 1);
        CloseHandle(hProcess);
    }
    CloseHandle(hSnapshot);
    return ERROR_SUCCESS;
}

} // namespace

BOOL CRemoteRequest::PowerRequestTooSoon(DWORD dwRequester) {
    DWORD dwNow = GetTickCount();
    DWORD dwInterval = static_cast<DWORD>(ReadPowerInterval() * 1000);
    // Forged senders could grow the table without end: stations whose turn has come are forgotten.
    if (m_Turns.size() > 1024)
        std::erase_if(m_Turns, [&](const auto& t) { return dwNow - t.second.dwAccepted >= dwInterval; });
    StationTurn* turn = nullptr;
    if (dwInterval != 0) {
        auto [it, bNew] = m_Turns.try_emplace(dwRequester);
        turn = &it->second;
        if (!bNew && dwNow - turn->dwAccepted < dwInterval) {
            if (!turn->bRefusalSaid) {
                in_addr a{};
                a.s_addr = dwRequester;
                std::fprintf(stderr, "hwwatch: power requests from %s refused: at most one in %lu s\n",
                             inet_ntoa(a), static_cast<unsigned long>(dwInterval / 1000));
                turn->bRefusalSaid = true;
            }
            return TRUE;
        }
    }
    // All stations together: a sender address costs nothing to forge, so the per-station turn
    // alone lets a flood from many addresses through.
    if (DWORD dwLimit = static_cast<DWORD>(ReadPowerLimit())) {
        const DWORD dwWindow = NETRAS_POWER_LIMIT_WINDOW * 1000;
        while (!m_Accepted.empty() && dwNow - m_Accepted.front() >= dwWindow)
            m_Accepted.pop_front();
        if (m_Accepted.size() >= dwLimit) {
            if (!m_bAllRefusalSaid) {
                std::fprintf(stderr,
                             "hwwatch: power requests refused: at most %lu in %d s from all stations\n",
                             static_cast<unsigned long>(dwLimit), NETRAS_POWER_LIMIT_WINDOW);
                m_bAllRefusalSaid = true;
            }
            return TRUE;
        }
        m_Accepted.push_back(dwNow);
        // A lowered limit leaves no more entries than it counts.
        while (m_Accepted.size() > dwLimit)
            m_Accepted.pop_front();
    } else {
        m_Accepted.clear();
    }
    m_bAllRefusalSaid = false;
    if (turn) {
        turn->dwAccepted = dwNow;
        turn->bRefusalSaid = false;
    }
    return FALSE;
}

int CRemoteRequest::OnRemoteRequest(WPARAM wWord, LPARAM lValue, CQMX_Ioctl* pIoctl, DWORD dwRequester) {
    if (wWord >= REMOTE_WORD_DOUT1 && wWord <= REMOTE_WORD_DOUT4) {
        if (!IsNetRasSwitchOn(NETRAS_DOUT)) return REMOTE_REQUEST_NOT_PERMITTED;
        // Anything but 0 or 1 is refused by SetDOut, as is a missing driver.
        int nLevel = lValue == 0 || lValue == 1 ? static_cast<int>(lValue) : -1;
        int nOutput = static_cast<int>(wWord) - (REMOTE_WORD_DOUT1 - 1);
        return pIoctl && pIoctl->SetDOut(nOutput, nLevel) == 1 ? REMOTE_REQUEST_DONE : REMOTE_REQUEST_FAILED;
    }
    switch (wWord) {
    case REMOTE_WORD_LED:
        // The error LED belongs to the error actions: it cannot be switched remotely.
        return IsNetRasSwitchOn(NETRAS_LED) ? REMOTE_REQUEST_FAILED : REMOTE_REQUEST_NOT_PERMITTED;
    case REMOTE_WORD_POWER: {
        if (!IsNetRasSwitchOn(NETRAS_RESET)) return REMOTE_REQUEST_NOT_PERMITTED;
        // No station: the request of a server that is being stopped, answered while the main
        // thread waits for it. It is neither logged under a false address nor carried out.
        if (dwRequester == 0) return REMOTE_REQUEST_FAILED;
        if (PowerRequestTooSoon(dwRequester)) return REMOTE_REQUEST_BUSY;
        WORD wRequest = static_cast<WORD>(lValue & 0xFFFF);
        if (!IsNetRasSwitchOn(NETRAS_NOLOG)) WriteRequestLog(dwRequester, wRequest);
        return PowerAction(wRequest) == 0 ? REMOTE_REQUEST_DONE : REMOTE_REQUEST_FAILED;
    }
    default: return REMOTE_REQUEST_FAILED; // the spare field and any other word
    }
}

DWORD CRemoteRequest::PowerAction(WORD wRequest) {
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExA(&vi)) return FailureCode();
    UINT uFlags = 0;
    switch (wRequest & 0xFF) {
    case REMOTE_POWER_SHUTDOWN: uFlags = EWX_SHUTDOWN; break;
    case REMOTE_POWER_REBOOT: uFlags = EWX_REBOOT; break;
    case REMOTE_POWER_LOGOFF: uFlags = EWX_LOGOFF; break;
    case REMOTE_POWER_POWEROFF: uFlags = EWX_POWEROFF; break;
    default: return REMOTE_POWER_UNKNOWN;
    }
    if ((wRequest >> 8) == REMOTE_POWER_FORCE) uFlags |= EWX_FORCE;
    DWORD dwError = ERROR_SUCCESS;
    if (vi.dwPlatformId == VER_PLATFORM_WIN32_NT) dwError = EnableShutdownPrivilege();
    else if (uFlags & EWX_FORCE) dwError = EndShell();
    if (dwError != ERROR_SUCCESS) return dwError;
    return ExitWindowsEx(uFlags, 0) ? ERROR_SUCCESS : FailureCode();
}
