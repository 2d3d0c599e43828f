#include "imports.h"

#include "platform/clock.h"

#include <cstring>
#include <mutex>

namespace platform::testing::windows {
namespace {

// The modules whose calls the tests look at; a library the program does not load is left out.
const char* const kSystemModules[] = {"hwdev.dll", "diskhealth.dll", "hwctl.dll", "sysmon-framework.dll"};

// Matches by function name alone, whichever DLL it is imported from, and returns 0 when the module
// does not import it.
int redirectIn(HMODULE module, const char* function, ULONG_PTR replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int changed = 0;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        // The name table and the address slots run in parallel: entry 3 of one names the function
        // whose address is in slot 3 of the other. The loader overwrites the slots, so names are
        // read from the original table where there is one.
        DWORD namesAt = imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            // The slot's page may be read-only, so it is made writable for the store and then
            // given back its old protection.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) continue;
            slots->u1.Function = replacement;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            ++changed;
        }
    }
    return changed;
}

// The cast keeps the low 32 bits, so a clock value of 4294967301 reads as 5, wrapping as the real
// tick count does.
DWORD WINAPI ClockGetTickCount() { return static_cast<DWORD>(clock().now()); }
void WINAPI ClockSleep(DWORD ms) { clock().sleep(ms); }
void WINAPI ClockGetLocalTime(LPSYSTEMTIME st) {
    if (!st) return;
    LocalTime t = clock().localTime();
    *st = {static_cast<WORD>(t.year),   static_cast<WORD>(t.month),  static_cast<WORD>(t.dayOfWeek),
           static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),   static_cast<WORD>(t.minute),
           static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}

} // namespace

int redirectImport(const char* function, ULONG_PTR replacement, bool program) {
    int changed = program ? redirectIn(GetModuleHandleA(nullptr), function, replacement) : 0;
    // Only modules loaded by now are patched; one loaded later keeps its own imports.
    for (const char* name : kSystemModules)
        if (HMODULE m = GetModuleHandleA(name)) changed += redirectIn(m, function, replacement);
    return changed;
}

// GetProcAddress reads the module's export table, which redirection leaves alone, so a seam can
// call through without reaching itself.
FARPROC platformProc(const char* module, const char* function) {
    HMODULE m = GetModuleHandleA(module);
    if (!m) m = LoadLibraryA(module);
    return m ? GetProcAddress(m, function) : nullptr;
}

// The real clock by default, a virtual one when a test installs it, as on Linux.
void installClockSeam() {
    redirectImport("Sleep", &ClockSleep);
    redirectImport("GetTickCount", &ClockGetTickCount);
    redirectImport("GetLocalTime", &ClockGetLocalTime);
}

void installSeams() {
    static std::once_flag once;
    std::call_once(once, [] {
        installDeviceSeam();
        installClockSeam();
        installSecuritySeam();
        installRecordSeams();
    });
}

} // namespace platform::testing::windows
