// The remote stations' writes and power requests, carried out on the main thread, and the request
// log of every power request.
#include "monitor_dlg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Each call reads the item anew, so a changed setting counts from the next request on. Anything
// but exactly "1", an unreadable value included, means off.
bool NetRasOn(int item) {
    CZR_Registry reg("NETRAS");
    reg.SetRegAccessKey("NETRAS", item);
    return reg.Read() == ERROR_SUCCESS && std::strcmp(reg.m_szValue, "1") == 0;
}

// The low byte picks the action, with the same numbers as in PowerAction. An unknown one still
// gets a name, because the request is logged before PowerAction turns it down.
const char* ActionName(int code) {
    switch (code & 0xFF) {
    case 1: return "SHUTDOWN";
    case 2: return "REBOOT";
    case 3: return "LOGOFF";
    case 4: return "POWEROFF";
    default: return "???";
    }
}

// Bits 8 to 15 carry the force mark and only the value 1 sets it: 0x0102 is a forced reboot,
// 0x0002 a plain one.
bool Forced(int code) { return ((code >> 8) & 0xFF) == 1; }

// Ends every shell process, as a forced request on the 95 family needs.
DWORD EndShell() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return GetLastError();
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // The entry may hold a full path, so only the part after the last backslash is compared.
        const char* name = std::strrchr(entry.szExeFile, '\\');
        name = name ? name + 1 : entry.szExeFile;
        if (strcasecmp(name, "explorer.exe") != 0) continue;
        if (HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID)) {
            TerminateProcess(p, 1);
            CloseHandle(p);
        }
    }
    CloseHandle(snapshot);
    return 0;
}

} // namespace

// Answers 0 when the request was carried out, 1 when it failed or the word is unknown, and 3 when
// the settings do not allow it.
LRESULT CMonitorDlg::OnRemoteRequest(WPARAM word, LPARAM value) {
    if (word >= 15 && word <= 18) {
        if (!NetRasOn(5)) return 3;
        // Words 15 to 18 address outputs 1 to 4, so word 17 switches output 3.
        return m_Ioctl.SetDOut(static_cast<int>(word) - 14, static_cast<int>(value)) == 1 ? 0 : 1;
    }
    if (word == 19) return NetRasOn(6) ? 1 : 3; // the LED is not switched remotely
    if (word == 21) {
        if (!NetRasOn(7)) return 3;
        int code = static_cast<int>(value & 0xFFFF);
        // The log is written before the action, since a successful one may end this program too.
        // Item 14 switched on suppresses the entry.
        if (!NetRasOn(14)) WriteRequestLog(m_pRemote->GetRequester(), code);
        return PowerAction(code) == 0 ? 0 : 1;
    }
    return 1;
}

// Returns 0 or a Windows error code; an unknown action gives 0xFFFFFFFF before any privilege or
// process is touched.
DWORD CMonitorDlg::PowerAction(int code) {
    OSVERSIONINFOA os{};
    os.dwOSVersionInfoSize = sizeof os;
    if (!GetVersionExA(&os)) return GetLastError();
    UINT flags = 0;
    switch (code & 0xFF) {
    case 1: flags = EWX_SHUTDOWN; break;
    case 2: flags = EWX_REBOOT; break;
    case 3: flags = EWX_LOGOFF; break;
    case 4: flags = EWX_POWEROFF; break;
    default: return 0xFFFFFFFFu;
    }
    if (Forced(code)) flags |= EWX_FORCE;
    // The NT family lets a process shut the system down only with the shutdown privilege enabled
    // in its token.
    if (os.dwPlatformId == 2) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return GetLastError();
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        BOOL ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        // The error is taken before CloseHandle, which could overwrite it.
        DWORD error = ok ? 0 : GetLastError();
        CloseHandle(token);
        if (!ok) return error;
    } else if (flags & EWX_FORCE) {
        if (DWORD error = EndShell()) return error;
    }
    return ExitWindowsEx(flags, 0) ? 0 : GetLastError();
}

// Builds the new log in a temporary file, newest line first, and puts it in the old one's place
// only when it was written completely.
void CMonitorDlg::WriteRequestLog(DWORD address, int code) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    in_addr a{};
    a.s_addr = address;
    char line[160];
    std::snprintf(line, sizeof line, "%04d/%02d/%02d  %02d:%02d  from:%s  request:%s%s", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, inet_ntoa(a), Forced(code) ? "FORCE " : "", ActionName(code));

    std::string log = std::string(static_cast<const char*>(m_strLogFolder)) + "REQUEST.LOG";
    char folder[MAX_PATH + 1] = {}, temp[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof folder, folder);
    // GetTempFileNameA with 0 also creates the file, so the failure paths below that follow it
    // delete it.
    if (n == 0 || n > sizeof folder || GetTempFileNameA(folder, "~est", 0, temp) == 0) return;

    // This mode creates a missing log and keeps an existing one; the rewind makes reading start at
    // its first line.
    FILE* in = std::fopen(log.c_str(), "a+b");
    if (!in) return;
    std::rewind(in);
    FILE* out = std::fopen(temp, "wb");
    if (!out) {
        std::fclose(in);
        DeleteFileA(temp);
        return;
    }
    bool ok = std::fprintf(out, "%s\r\n", line) > 0;
    char old[1024];
    // The new line and the 99 newest old ones; empty lines count but are dropped.
    for (int k = 0; k < 99 && ok && std::fgets(old, sizeof old, in); ++k) {
        size_t len = std::strcspn(old, "\r\n");
        old[len] = '\0';
        if (len > 0) ok = std::fprintf(out, "%s\r\n", old) > 0;
    }
    // fclose stands first so that the file is closed even after a failed write, and a failed final
    // flush counts as an error too.
    ok = std::fclose(out) == 0 && ok;
    std::fclose(in);
    if (!ok) {
        DeleteFileA(temp);
        return;
    }
    // MoveFileA does not replace an existing file, so the old log has to go first.
    DeleteFileA(log.c_str());
    MoveFileA(temp, log.c_str());
}
