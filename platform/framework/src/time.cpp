#include "framework/time.h"

#include "platform/clock.h"

#include <vector>

#if defined(_WIN32)
// The same functions under the platform's runtime names; its struct tm has no zone fields, and its
// "%Z" and "%z" read the zone from the runtime itself.
namespace {
void localtime_r(const std::time_t* t, std::tm* out) { localtime_s(out, t); }
void gmtime_r(const std::time_t* t, std::tm* out) { gmtime_s(out, t); }
std::time_t timegm(std::tm* t) { return _mkgmtime(t); }
} // namespace
#endif

CTime::CTime() : CTime(static_cast<std::time_t>(0)) {}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    m_tm.tm_year = nYear - 1900;
    m_tm.tm_mon = nMonth - 1;
    m_tm.tm_mday = nDay;
    m_tm.tm_hour = nHour;
    m_tm.tm_min = nMin;
    m_tm.tm_sec = nSec;
    normalize();
}

CTime::CTime(std::time_t t) { localtime_r(&t, &m_tm); }

CTime::CTime(const SYSTEMTIME& st) : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond) {}

// Works out the day of the week (and folds out-of-range fields) without moving the fields by the
// zone's daylight-saving rules: the fields are what the clock says.
void CTime::normalize() {
    std::tm t = m_tm;
    std::time_t asUtc = timegm(&t);
    gmtime_r(&asUtc, &m_tm);
    // The zone's name and offset for "%Z" and "%z", from the local zone at that time.
    std::tm local = m_tm;
    local.tm_isdst = -1;
    std::mktime(&local);
    m_tm.tm_isdst = local.tm_isdst;
#if !defined(_WIN32)
    m_tm.tm_gmtoff = local.tm_gmtoff;
    m_tm.tm_zone = local.tm_zone;
#endif
}

CTime CTime::GetCurrentTime() {
    platform::LocalTime now = platform::clock().localTime();
    return CTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

std::time_t CTime::GetTime() const {
    std::tm t = m_tm;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

CString CTime::Format(LPCSTR pszFormat) const {
    if (!pszFormat || !*pszFormat) return CString();
    std::vector<char> buf(256);
    for (;;) {
        std::size_t n = std::strftime(buf.data(), buf.size(), pszFormat, &m_tm);
        // strftime gives 0 both for an empty result and for a buffer too small; grow a few times.
        if (n > 0 || buf.size() >= 65536) return CString(std::string(buf.data(), n));
        buf.resize(buf.size() * 4);
    }
}
