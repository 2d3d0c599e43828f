// Import redirection: how the tests' seams reach the system's DLLs on Windows.
#pragma once

#include <windows.h>

namespace platform::testing::windows {

// Points the import of `function` (from any DLL) by the system's libraries (hwdev.dll, diskhealth.dll,
// hwctl.dll), and by the test program when `program` is set, at `replacement`. Returns how many
// import slots changed. The program's runtime calls the clock functions too, so those stay its own.
int redirectImport(const char* function, ULONG_PTR replacement, bool program);
template <class F> int redirectImport(const char* function, F* replacement, bool program = false) {
    return redirectImport(function, reinterpret_cast<ULONG_PTR>(replacement), program);
}

// The platform's own function, whatever the import tables now point at.
FARPROC platformProc(const char* module, const char* function);
template <class F> F platformFunction(const char* module, const char* function) {
    // Through the generic function type, which any function pointer may be cast to and from.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(platformProc(module, function)));
}

// Installs every seam once per process: devices, clock, privileges and the records.
void installSeams();

// Each service's part of installSeams.
void installDeviceSeam();
void installClockSeam();
void installSecuritySeam();
// The event log, power and tone records (records.cpp), and their clearing for a new machine.
void installRecordSeams();
void clearRecords();

} // namespace platform::testing::windows
