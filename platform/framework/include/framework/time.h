// CTime: a local date and time, taken from the platform clock so that tests can fix the date.
#pragma once

#include "framework/cstring.h"

#include <ctime>

class FRAMEWORK_API CTime {
public:
    // 1 January 1970, 00:00:00 local time.
    CTime();
    // Local date and time; the day of the week is worked out.
    CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
    explicit CTime(std::time_t t);
    explicit CTime(const SYSTEMTIME& st);

    // Now, on the platform clock.
    static CTime GetCurrentTime();

    int GetYear() const { return m_tm.tm_year + 1900; }
    int GetMonth() const { return m_tm.tm_mon + 1; }
    int GetDay() const { return m_tm.tm_mday; }
    int GetHour() const { return m_tm.tm_hour; }
    int GetMinute() const { return m_tm.tm_min; }
    int GetSecond() const { return m_tm.tm_sec; }
    // 1 = Sunday to 7 = Saturday.
    int GetDayOfWeek() const { return m_tm.tm_wday + 1; }
    // Seconds since 1970 for this local time.
    std::time_t GetTime() const;
    // The strftime codes ("%Y/%m/%d  %H:%M", "%Y%m%d", ...).
    CString Format(LPCSTR pszFormat) const;

    friend bool operator==(const CTime& a, const CTime& b) { return a.GetTime() == b.GetTime(); }
    friend bool operator<(const CTime& a, const CTime& b) { return a.GetTime() < b.GetTime(); }

private:
    std::tm m_tm{};
    void normalize();
};
