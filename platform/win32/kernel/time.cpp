// Sleep, the tick count and the local time, all on the platform clock (platform/clock.h).
#include "platform/clock.h"
#include "platform/guard.h"

#include <windows.h>

WIN32_API void WINAPI Sleep(DWORD dwMilliseconds) try { platform::clock().sleep(dwMilliseconds); }
WIN32_CATCH()

WIN32_API DWORD WINAPI GetTickCount(void) try { return static_cast<DWORD>(platform::clock().now()); }
// The cast keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days.
WIN32_CATCH(0)

WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME st) try {
    // A null pointer is ignored without setting an error code.
    if (!st) return;
    // SYSTEMTIME has the day of the week before the day, so the order below matters.
    platform::LocalTime t = platform::clock().localTime();
    *st = {static_cast<WORD>(t.year),   static_cast<WORD>(t.month),  static_cast<WORD>(t.dayOfWeek),
           static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),   static_cast<WORD>(t.minute),
           static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}
WIN32_CATCH()
