// Sleep, the tick count and the local time, all on the platform clock (platform/clock.h).
#include "platform/clock.h"

#include <windows.h>

WIN32_API void WINAPI Sleep(DWORD dwMilliseconds) { platform::clock().sleep(dwMilliseconds); }

WIN32_API DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(platform::clock().now()); }

WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME st) {
    if (!st) return;
    platform::LocalTime t = platform::clock().localTime();
    *st = {static_cast<WORD>(t.year),   static_cast<WORD>(t.month),  static_cast<WORD>(t.dayOfWeek),
           static_cast<WORD>(t.day),    static_cast<WORD>(t.hour),   static_cast<WORD>(t.minute),
           static_cast<WORD>(t.second), static_cast<WORD>(t.millisecond)};
}
